// The item copy worker: the body of each of the five worker threads of a copy run.
// It claims rows until none is left; for each it reads the offer through the Open
// API (rotating through the credentials while the reply is an error reply),
// extracts the fields, cleans the description, downloads the pictures and, when
// the item has a title, appends its record and selects its row.
#pragma once

namespace caixing::copyrun {

class CopyRun;

// Runs until the row claim reports none (then makes the worker-end call) or until
// a check point reports the stop (then ends without any further effect).
void runCopyWorker(CopyRun& run, int threadNumber);

}  // namespace caixing::copyrun
