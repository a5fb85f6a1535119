#pragma once

// The failure type lives below the engine, where the family drivers can share it.
#include "platform/result.h"
