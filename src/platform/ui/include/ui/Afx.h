// The class library's window, dialog, drawing and control classes over our
// window layer, one header per area; include this one for all of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/AfxControls.h"
#include "ui/AfxDialog.h"
#include "ui/AfxGdi.h"
#include "ui/AfxGeometry.h"
#include "ui/AfxMenu.h"
#include "ui/AfxWnd.h"
