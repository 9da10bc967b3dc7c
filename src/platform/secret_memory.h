#pragma once
#include "base/secret_memory.h"
