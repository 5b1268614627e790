// TEMPORARY weak defaults for components that have not landed yet, so the
// program and the tests link and start with defaults. A component's own
// (strong) definition replaces its default; remove each block once its owner
// has landed. The program links the whole library, so a strong definition
// anywhere wins.
#include "components.h"

#define WEAK __attribute__((weak))

