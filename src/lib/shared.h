#pragma once
#include "base/shared.h"
