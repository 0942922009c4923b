#include "rig/zoridu/node_reader.h"

#include <memory>
#include <optional>
#include <variant>

#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"

namespace varnok::rig {

namespace {

struct ReadJob {
  Engine& engine;
  Ipv4 address;
  ReadOptions options;
  NodeRecord* record;
  std::function<void()> done;

  void Missed(const std::string& what) { record->unanswered.push_back(what); }
};

// One request of the read: its port (from what is known so far), its frame,
// the replies that complete it; `skip` holds when it is not wanted, `take`
// keeps what the outcome carries and returns false to end the read.
struct ReadStep {
  std::uint16_t (*port)(const ReadJob& job);
  Bytes (*build)();
  std::vector<ReplyKind> wants;
  const char* what;
  bool (*skip)(const ReadJob& job);
  bool (*take)(const Outcome& outcome, ReadJob& job);
};

std::uint16_t JobPort(const ReadJob& job) { return job.options.jobPort; }

// Port 0 cannot be sent to; the node is then polled where it takes its job
// frames.
std::uint16_t ArtNetPort(const ReadJob& job) {
  const std::uint16_t anPort = job.record->settings->anPort;
  return anPort != 0 ? anPort : job.options.jobPort;
}

bool Never(const ReadJob&) { return false; }

// In the order they are asked, each after the one before has ended.
const ReadStep kReadSteps[] = {
    {JobPort,
     BuildSettingsRequest,
     {ReplyKind::kSettingsReply},
     "settings request",
     Never,
     [](const Outcome& outcome, ReadJob& job) {
       const Datagram* reply = outcome.Find(ReplyKind::kSettingsReply);
       if (!reply) {
         // A node that does not answer this answers nothing else.
         job.Missed("settings request");
         job.record->readFailure = OutcomeText(outcome);
         job.record->unreachable = outcome.failure == Failure::kUnreachable;
         return false;
       }
       const SettingsReply settings = *ParseSettingsReply(reply->bytes);
       // A node read as a MAC counts only when that MAC answers: another
       // device on its address may have taken the request.
       if (job.record->mac != kNoNode && settings.mac != job.record->mac) {
         job.Missed("settings request");
         job.record->readFailure =
             "answered as " + MacText(settings.mac) + ", another device on this address";
         job.record->answeredAs = settings.mac;
         return false;
       }
       job.record->settings = settings;
       job.record->mac = settings.mac;
       return true;
     }},
    {ArtNetPort,
     BuildArtPoll,
     {ReplyKind::kArtPollReply, ReplyKind::kArtTodData},
     "ArtPoll",
     Never,
     [](const Outcome& outcome, ReadJob& job) {
       // What arrived is kept even when the other half did not.
       if (const Datagram* reply = outcome.Find(ReplyKind::kArtPollReply)) {
         job.record->poll = *ParseArtPollReply(reply->bytes);
       } else {
         job.Missed("ArtPoll (ArtPollReply)");
       }
       if (const Datagram* tod = outcome.Find(ReplyKind::kArtTodData)) {
         job.record->rdmUid = *ParseArtTodData(tod->bytes);
       } else {
         job.Missed("ArtPoll (ArtTodData)");
       }
       return true;
     }},
    {JobPort,
     BuildOutputsRequest,
     {ReplyKind::kOutputsReply},
     "outputs request",
     Never,
     [](const Outcome& outcome, ReadJob& job) {
       if (const Datagram* reply = outcome.Find(ReplyKind::kOutputsReply)) {
         job.record->outputs = std::get<OutputsReply>(ParseDmxReply(reply->bytes));
       } else {
         job.Missed("outputs request");
       }
       return true;
     }},
    {JobPort,
     BuildGetAutoPatch,
     {ReplyKind::kAutoPatchReply},
     "AutoPatch request",
     [](const ReadJob& job) { return !job.options.autoPatch; },
     [](const Outcome& outcome, ReadJob& job) {
       if (const Datagram* reply = outcome.Find(ReplyKind::kAutoPatchReply)) {
         job.record->autoPatch = std::get<AutoPatchReply>(ParseDmxReply(reply->bytes));
       } else {
         job.Missed("AutoPatch request");
       }
       return true;
     }},
};

// Runs the steps from `next` on, one request in flight at a time, then `done`.
void RunSteps(const std::shared_ptr<ReadJob>& job, std::size_t next) {
  while (next < std::size(kReadSteps) && kReadSteps[next].skip(*job)) ++next;
  if (next == std::size(kReadSteps)) {
    if (job->done) job->done();
    return;
  }
  const ReadStep& step = kReadSteps[next];
  Request request{job->address, step.port(*job), step.build(), step.wants, 0, step.what};
  // A node that hears Art-Net at a port of its own answers from its job port.
  request.alsoFromPort = job->options.jobPort;
  job->engine.Enqueue(job->address, std::move(request), [job, next](const Outcome& outcome) {
    if (kReadSteps[next].take(outcome, *job)) {
      RunSteps(job, next + 1);
    } else if (job->done) {
      job->done();
    }
  });
}

}  // namespace

void ReadNode(Engine& engine, Ipv4 address, const ReadOptions& options, NodeRecord* record,
              std::function<void()> done) {
  record->address = address;
  RunSteps(std::make_shared<ReadJob>(ReadJob{engine, address, options, record, std::move(done)}),
           0);
}

}  // namespace varnok::rig
