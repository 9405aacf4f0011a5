// The formats Reelfix.so repairs in advanced mode, by lower-cased extension.
#pragma once

#include "RepairerKind.h"

RepairerTable ReelfixRepairers();
