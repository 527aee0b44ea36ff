#pragma once

// Sorting for xsl:sort. The XSLT library sorts a node list with a comparison that looks up each
// node's keys, compares strings through its collator and evaluates a key again whenever it came
// out empty; for a list of 100 000 rows that is a third of the transformation. This program
// puts its own NodeSorter::sort in front of the library's (the library calls it through its
// symbol table), which evaluates every key once per node, ranks the distinct strings of a key
// with the library's own collation comparison and sorts the ranks and numbers stably: the same
// order, ties included. Keys whose expression could fail or depends on more than the node
// (function calls, variables, literals, unions) go to the library's sort unchanged.

// Whether the library's own sort runs instead (for comparing the two); off by default.
void SetLibrarySort(bool bLibrary);

// True once this program's sort stands in front of the library's; called where the transformer
// is set up, which also links it in.
bool OwnSortActive();

// How many node lists this program's sort has sorted so far (the library's sort not counted).
unsigned long OwnSortRuns();
