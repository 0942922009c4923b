/*
 * Runs one refresh job from start to finish for a command. The common options and the caller's
 * request are merged into the job's settings, the poll loop drives the job, and its refusals and
 * warnings are then written out.
 */
#include "cli/refresh_run.h"

#include "cli/terminal_output.h"
#include "common/text_format.h"

namespace varnok::cli {

using namespace varnok::rig;

rig::RefreshResult RunRefresh(ToolEngine& tool, const CommonOptions& common, RefreshAsk ask) {
  Engine& engine = tool.engine();
  Progress progress(common.quiet);
  RefreshSettings settings;
  settings.read = ReadOptions{common.nodePort, ask.autoPatch};
  settings.wait = ask.wait;
  settings.artNetNodePort = common.artNetNodePort;
  settings.interfaceName = common.interfaceName;
  settings.ownAddresses = std::move(ask.ownAddresses);
  RefreshJob::Callbacks callbacks;
  // Captured by reference, so progress has to be declared before the job and outlive it.
  callbacks.progress = [&progress](int found, int read) {
    progress.Update(Format("%d nodes answered, %d read", found, read));
  };
  callbacks.shouldRead = std::move(ask.shouldRead);
  RefreshJob job(engine, ask.artNetPort, std::move(settings), std::move(callbacks));

  RunRefreshJob(engine, job, ask.artNetPort);
  // Ends the progress line first, so that the diagnostics below start on a line of their own.
  progress.Finish();

  RefreshResult result = job.TakeResult();
  if (!common.quiet) {
    for (const std::string& refusal : result.artNetRefusals) Diagnostic(refusal);
  }
  // Unlike the refusals, warnings are written even with --quiet.
  for (const std::string& warning : result.ours.Warnings()) Diagnostic(warning);
  return result;
}

}  // namespace varnok::cli
