#pragma once
#include "console/owner_placement.h"
