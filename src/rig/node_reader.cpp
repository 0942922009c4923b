/*
 * Reads one node as a chain of requests on the engine: settings, ArtPoll, outputs, then AutoPatch
 * if the options ask for it. Each reply callback stores its part in the record and queues the next
 * request, so a chain has one request outstanding at a time. Missing settings end the chain; a
 * later miss is noted in record->unanswered and the chain goes on. The callbacks share one
 * ReadJob, while the engine and the record are borrowed and must outlive the chain.
 */
#include "rig/node_reader.h"

#include <memory>
#include <variant>

#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"

namespace varnok::rig {

namespace {

// Kept alive by the callbacks that capture it. options is a copy, so the caller's may go away, but
// record is a bare pointer that the callbacks write through.
struct ReadJob {
  Engine& engine;
  Ipv4 address;
  ReadOptions options;
  NodeRecord* record;
  std::function<void()> done;

  Request To(std::uint16_t port, Bytes datagram, std::vector<ReplyKind> wants,
             std::string what) const {
    // The 0 is replyFrom, which an address change fills; a read leaves the node where it is.
    return Request{address, port, std::move(datagram), std::move(wants), 0, std::move(what)};
  }
  void Missed(const std::string& what) { record->unanswered.push_back(what); }
  void End() {
    // done may be empty, as when a caller runs the engine and then looks at the record.
    if (done) done();
  }
};

// Last link of the chain, so both paths through it call End. A request skipped by the options is
// not counted as unanswered.
void AskAutoPatch(const std::shared_ptr<ReadJob>& job) {
  if (!job->options.autoPatch) {
    job->End();
    return;
  }
  job->engine.Enqueue(job->address,
                      job->To(job->options.jobPort, BuildGetAutoPatch(),
                              {ReplyKind::kAutoPatchReply}, "AutoPatch request"),
                      [job](const Outcome& outcome) {
                        if (const Datagram* reply = outcome.Find(ReplyKind::kAutoPatchReply)) {
                          job->record->autoPatch =
                              std::get<AutoPatchReply>(ParseDmxReply(reply->bytes));
                        } else {
                          job->Missed("AutoPatch request");
                        }
                        job->End();
                      });
}

void AskOutputs(const std::shared_ptr<ReadJob>& job) {
  job->engine.Enqueue(job->address,
                      job->To(job->options.jobPort, BuildOutputsRequest(),
                              {ReplyKind::kOutputsReply}, "outputs request"),
                      [job](const Outcome& outcome) {
                        if (const Datagram* reply = outcome.Find(ReplyKind::kOutputsReply)) {
                          job->record->outputs =
                              std::get<OutputsReply>(ParseDmxReply(reply->bytes));
                        } else {
                          job->Missed("outputs request");
                        }
                        AskAutoPatch(job);
                      });
}

void AskArtPoll(const std::shared_ptr<ReadJob>& job, std::uint16_t anPort) {
  // One request waits for two replies, and each missing one is recorded under its own name. It
  // goes to anPort, unlike the job frames around it.
  job->engine.Enqueue(job->address,
                      job->To(anPort, BuildArtPoll(),
                              {ReplyKind::kArtPollReply, ReplyKind::kArtTodData}, "ArtPoll"),
                      [job](const Outcome& outcome) {
                        // What arrived is kept even when the other half did not.
                        if (const Datagram* reply = outcome.Find(ReplyKind::kArtPollReply)) {
                          job->record->poll = *ParseArtPollReply(reply->bytes);
                        } else {
                          job->Missed("ArtPoll (ArtPollReply)");
                        }
                        if (const Datagram* tod = outcome.Find(ReplyKind::kArtTodData)) {
                          job->record->rdmUid = *ParseArtTodData(tod->bytes);
                        } else {
                          job->Missed("ArtPoll (ArtTodData)");
                        }
                        AskOutputs(job);
                      });
}

}  // namespace

void ReadNode(Engine& engine, Ipv4 address, const ReadOptions& options, NodeRecord* record,
              std::function<void()> done) {
  // Set before anything is sent, so a node that never answers still has an address for error
  // messages.
  record->address = address;
  auto job = std::make_shared<ReadJob>(ReadJob{engine, address, options, record, std::move(done)});
  engine.Enqueue(address,
                 job->To(options.jobPort, BuildSettingsRequest(), {ReplyKind::kSettingsReply},
                         "settings request"),
                 [job](const Outcome& outcome) {
                   const Datagram* reply = outcome.Find(ReplyKind::kSettingsReply);
                   if (!reply) {
                     // A node that does not answer this answers nothing else.
                     job->Missed("settings request");
                     job->record->readFailure = OutcomeText(outcome);
                     // Kept apart from the text because FindNodeToReaddress goes on with an
                     // unreachable node but gives up on other failures.
                     job->record->unreachable = outcome.failure == Failure::kUnreachable;
                     job->End();
                     return;
                   }
                   job->record->settings = *ParseSettingsReply(reply->bytes);
                   // The MAC as the node itself reports it, which FindNodeToReaddress compares
                   // with the one from discovery.
                   job->record->mac = job->record->settings->mac;
                   // Port 0 cannot be sent to; the node is then polled where it takes
                   // its job frames.
                   const std::uint16_t anPort = job->record->settings->anPort;
                   AskArtPoll(job, anPort != 0 ? anPort : job->options.jobPort);
                 });
}

}  // namespace varnok::rig
