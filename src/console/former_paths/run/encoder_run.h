#pragma once
#include "console/encoder_run.h"
