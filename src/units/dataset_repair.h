#pragma once
// Finishing a dataset that a crash, a pulled plug or a full disk left open: every file of
// the base gets the counts of the records really in it, the duration they cover, and its
// trailer; a half-written last record is cut off. Nothing that reads whole is changed, and
// no record that is there is ever cut, whatever a count field says. Only the files named
// base + "." + a dataset extension are touched. Every file is checked before the first one
// is changed. Any thread; one repair at a time per dataset.

#include "platform/file_ops.h"

#include <string>
#include <vector>

namespace zorv {

struct RepairReport {
    std::vector<std::string> lines;      // what was done, one line per file
    std::vector<std::string> notDone;    // what could not be done, one line per file, with why
    std::uint32_t durationSeconds = 0;
    int filesChanged = 0;
    FileResult result;
};

// base: the dataset's full path without extension.
RepairReport RepairDataset(const std::string& base);

}  // namespace zorv
