// Guest page faults: exception 14 entered from inside the memory access that
// missed, with the guest's handler run to completion in a nested run.
#include "paging.h"
#include "support.h"

void PAGING_PageFault(uint32_t address, uint32_t entry_address) {
    if (!PAGING_FaultStepCore)
        SYSTEM_Fatal("PAGING:Page fault at %X (entry at %X): no core to run the guest's handler", address,
                     entry_address);
    SYSTEM_Fatal("PAGING:Page fault at %X: nested page faults are not supported yet", address);
}
