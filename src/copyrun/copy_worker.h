// The item copy worker: the row body of each of the five worker threads of a copy
// run. For one row it reads the offer through the Open API (rotating through the
// credentials while the reply is an error reply; the first reply is the one in
// RunEnvironment::readReplies when the run was given one), extracts the fields,
// cleans the description, downloads the pictures and, when the item has a title, appends its
// record. Its row and its settings are the run's own (CopyRun::rows, CopyRun::config). Every log line goes through the window port with
// the stamp of platform::logTimeStamp(); picture files and folders go through
// platform::writeFile and platform::createDirectory.
#pragma once

#include "copyrun/copy_run.h"

namespace caixing::copyrun {

// The row body of worker threadNumber (the default RowBodyFactory of CopyRun). It
// returns RowResult::Stopped, with nothing more logged, written or appended, once
// the run was stopped.
RowBody makeCopyWorker(CopyRun& run, int threadNumber);

}  // namespace caixing::copyrun
