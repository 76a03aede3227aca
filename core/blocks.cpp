/*
 * Lets callers pass null to mean the global primary block.
 */
#include "core/blocks.h"

#include "core/globals.h"

DriverBlock* ResolveBlock(DriverBlock* block) { return block ? block : g.PrimaryBlock; }
