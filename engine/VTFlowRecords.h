#pragma once

#include <QList>

class TVTFlowTable;

// Record helpers of the configuration editor, kept beside the flow table so that they run
// without a window.

// The interface types offered for a task category, in list order; empty for other categories.
QList<int> TypesOfCategory(int ACategory);

// Copies the values of every column of ADest that ASource has too (by name) from record
// ASourceRecord into ADestRecord, converting integer text and numbers to the column's kind;
// columns that ASource lacks and null values stay null. Text that is no integer for an integer
// column raises EVTFlowTableError.
void CopyRecord(const TVTFlowTable &ASource, int ASourceRecord, TVTFlowTable &ADest, int ADestRecord);

// True when the record holds the flow's own options (category vtcFlowOptions).
bool IsFlowOptions(const TVTFlowTable &ATable, int ARecord);
