// The scene objects a render view holds: instances, lights, cameras, object animations,
// and the picker and arcball of instances and scene sprites.
#pragma once

#include "engine/ArcBall.h"
#include "engine/Camera.h"
#include "engine/Light.h"
#include "engine/Model.h"
#include "engine/ObjectAnimation.h"
#include "engine/ObjectInstance.h"
#include "engine/PickTarget.h"
