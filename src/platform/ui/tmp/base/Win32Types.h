// TEMPORARY until dova_base lands
#pragma once
#include <cstdint>
struct HWND__;
typedef HWND__* HWND;
