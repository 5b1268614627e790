// The interfaces the protected-mode sources build on.
#pragma once
#include "cpu.h"
#include "memory.h"
#include "paging.h"
#include "support.h"
