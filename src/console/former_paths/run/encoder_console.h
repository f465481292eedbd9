#pragma once
#include "console/encoder_console.h"
