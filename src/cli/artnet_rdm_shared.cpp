/*
 * Surveys the RDM devices behind one Art-Net node and prints them as a table or JSON.
 * OpenRdmSurvey finds the node and chooses its ports, ListRdmDevices queues the listing and runs
 * the session until it is finished, and PatchesOf groups the rows by port to work out the slots
 * they take. PrintRdmDevices then joins each row with the patch of its port. ListNodeRdm chains
 * the opening and the listing for callers that go on to change devices, and keeps the session
 * beside the survey because the survey's exchanges go through the session's runner.
 */
#include "cli/artnet_rdm_shared.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/terminal_output.h"
#include "cli/text_table.h"
#include "common/text_format.h"
#include "rig/artnet/rdm_patch_jobs.h"

namespace varnok::cli {

namespace {

using nlohmann::json;

// An absent value becomes JSON null while its key stays in the object, so an empty text or a 0
// that was really read can be told from one that was not.
json Nullable(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
json Nullable(const std::optional<std::uint32_t>& n) { return n ? json(*n) : json(nullptr); }

json SensorsJson(const rig::RdmDeviceDetails& details) {
  json out = json::array();
  for (const rig::RdmSensor& s : details.sensors) {
    json sensor = {{"number", s.number}};
    const auto& def = s.definition;
    // Definition and value can be missing independently, and each leaves null only in the fields
    // that come from it.
    sensor["type"] = def ? json(SensorTypeText(def->type)) : json(nullptr);
    sensor["unit"] = def ? json(SensorUnitText(def->unit)) : json(nullptr);
    sensor["prefix"] = def ? json(def->prefix) : json(nullptr);
    sensor["description"] = def ? json(def->description) : json(nullptr);
    sensor["value"] = s.value ? json(s.value->present) : json(nullptr);
    // A device that keeps no lowest and highest values answers 0 for them.
    const bool extremes = s.value && def && def->recordsLowestHighest;
    // Without the definition nothing tells whether the device records extremes, so a present value
    // alone still gives null here.
    sensor["lowest"] = extremes ? json(s.value->lowest) : json(nullptr);
    sensor["highest"] = extremes ? json(s.value->highest) : json(nullptr);
    out.push_back(sensor);
  }
  return out;
}

// `patch` has to be the patch of the device's own port, because the range is looked up by UID
// alone. Fields that could not be read are null, and the reason goes under "errors".
json DeviceJson(const rig::RdmDeviceRow& d, const rig::PortPatch& patch) {
  const auto address = rig::StartAddressOf(d.startAddress);
  // A reading keeps its text in both cases: the value when `ok`, otherwise the reason, which is
  // put under "errors" further down. That is why the text must not be output as a value without
  // this test.
  const auto reading = [](const rig::RdmReading& r) { return r.ok ? json(r.text) : json(nullptr); };
  json entry = {{"port", d.port},
                {"universe", d.universe},
                {"uid", UidText(d.uid)},
                {"manufacturer", d.Manufacturer()},
                {"model", d.info ? json(d.info->modelId) : json(nullptr)},
                {"label", reading(d.label)},
                {"dmx_address", address ? json(*address) : json(nullptr)},
                {"footprint", d.info ? json(d.info->footprint) : json(nullptr)},
                {"software_version", reading(d.software)}};
  if (d.broadcast) {
    // A broadcast row ends here, so it lacks the keys added below, and its "errors" holds just
    // this one reason.
    entry["errors"] = {{"device_info", d.infoError}};
    return entry;
  }
  const rig::RdmDeviceDetails& details = d.details;
  entry["manufacturer_label"] = Nullable(details.manufacturerLabel);
  entry["model_description"] = Nullable(details.modelDescription);
  entry["category"] = d.info ? json(ProductCategoryText(d.info->productCategory)) : json(nullptr);
  entry["personality"] = d.info ? json(d.info->personality) : json(nullptr);
  json personalities = json::array();
  for (const rig::RdmPersonality& p : details.personalities) {
    personalities.push_back(
        {{"number", p.number}, {"description", p.description}, {"footprint", p.footprint}});
  }
  entry["personalities"] = personalities;
  entry["sub_devices"] = d.info ? json(d.info->subDeviceCount) : json(nullptr);
  entry["sensors"] = SensorsJson(details);
  entry["device_hours"] = Nullable(details.deviceHours);
  entry["lamp_hours"] = Nullable(details.lampHours);
  json overlaps = json::array();
  // A device without a range gets an empty "overlaps" and a false "past_end", the same as one that
  // fits without conflict. The null "dmx_address" or the footprint shows the difference.
  const rig::PatchRange* range = patch.RangeOf(d.uid);
  if (range != nullptr) {
    for (const Uid& other : range->overlaps) overlaps.push_back(UidText(other));
  }
  entry["overlaps"] = overlaps;
  entry["past_end"] = range != nullptr && range->pastEnd;

  json errors = json::object();
  if (!d.info) errors["device_info"] = d.infoError;
  if (!d.label.ok) errors["label"] = d.label.text;
  if (!address) errors["dmx_address"] = d.startAddress.text;
  if (!d.software.ok) errors["software_version"] = d.software.text;
  // These are written last, so a problem filed under a key already set above replaces that text.
  for (const auto& [parameter, why] : details.problems) errors[parameter] = why;
  // The key is added only when something went wrong, so its presence alone marks an incomplete
  // device.
  if (!errors.empty()) entry["errors"] = errors;
  return entry;
}

// "1-12", "1-12 OVERLAP", "509-516 PAST 512", "none" (footprint 0), "-" (not placed).
std::string PatchText(const rig::RdmDeviceRow& d, const rig::PortPatch& patch) {
  // Tested before the range so that a device that needs no slots reads "none" and not "-". A
  // device whose info is missing goes on to the range lookup.
  if (d.info && d.info->footprint == 0) return "none";
  const rig::PatchRange* range = patch.RangeOf(d.uid);
  if (range == nullptr) return "-";
  std::string text = Format("%d-%d", range->first, range->last);
  // Both marks can follow one range, overlap first: "509-516 OVERLAP PAST 512".
  if (!range->overlaps.empty()) text += " OVERLAP";
  if (range->pastEnd) text += Format(" PAST %d", rig::kDmxSlots);
  return text;
}

}  // namespace

// Gives nothing in three cases. A node that cannot be found has its status set by OpenAndFind, and
// a bad port choice sets kExitUsage. A node without RDM sets *noRdm but leaves *status alone, so
// callers must test *noRdm before they rely on the status.
std::optional<rig::RdmSurvey> OpenRdmSurvey(ArtNetSession& session, const ArtNetOptions& options,
                                            int* status, bool* noRdm) {
  *noRdm = false;
  const rig::ArtNetNode* node = session.OpenAndFind(options.node, status);
  if (node == nullptr) return std::nullopt;
  if (!node->RdmCapable()) {
    Diagnostic(FormatIpv4(node->address) +
               " does not support RDM (its ArtPollReply says so); nothing sent");
    *noRdm = true;
    return std::nullopt;
  }
  std::string error;
  auto ports = rig::RdmPortsOf(*node, options.port, &error);
  if (!ports) {
    Diagnostic(error);
    *status = kExitUsage;
    return std::nullopt;
  }
  // Ports that are not asked are reported here but stay in the list handed to the survey.
  for (const rig::RdmPort& port : *ports) {
    if (!port.notAsked.empty()) {
      Diagnostic(Format("port %d: not asked: %s", port.number, port.notAsked.c_str()));
    }
  }
  // The survey works through the session's runner, so it may be used only while that session
  // lives.
  return rig::RdmSurvey(session.runner(), node->address, session.nodePort(), *ports);
}

rig::RdmSurvey::Listing ListRdmDevices(ArtNetSession& session, rig::RdmSurvey& survey, bool flush) {
  rig::RdmSurvey::Listing listing;
  // The listing is filled through a callback that holds a reference to the local variable.
  // RunExchanges must therefore come before the listing is read and before this function returns.
  survey.List(
      flush,
      [](int port) {
        Diagnostic(Format("port %d: no complete table of devices (ArtTodData) in time", port));
      },
      [&listing](rig::RdmSurvey::Listing l) { listing = std::move(l); });
  session.RunExchanges();
  for (const int port : listing.idlePortsWithoutTable) {
    Diagnostic(Format(
        "port %d: no table of devices; the port outputs no data (unpatched?), so none was expected",
        port));
  }
  return listing;
}

std::unique_ptr<NodeRdm> ListNodeRdm(const CommonOptions& common, const ArtNetOptions& options,
                                     int* status) {
  // Allocated on the heap so that the session keeps its address when the result is handed to the
  // caller; the survey stored next to it depends on that session.
  auto node = std::make_unique<NodeRdm>(common, options);
  *status = kExitOk;
  bool noRdm = false;
  auto survey = OpenRdmSurvey(node->session, options, status, &noRdm);
  // OpenRdmSurvey leaves the status at kExitOk for a node without RDM. Callers of this function
  // need devices to work on, so here it counts as a failure.
  if (noRdm) *status = kExitFailed;
  if (noRdm || !survey) return nullptr;
  node->survey.emplace(std::move(*survey));
  node->listing = ListRdmDevices(node->session, *node->survey, false);
  return node;
}

std::map<int, rig::PortPatch> PatchesOf(const std::vector<rig::RdmDeviceRow>& devices) {
  std::map<int, rig::PortPatch> out;
  std::set<int> ports;
  // The set reduces the rows to their distinct ports: rows on ports 1, 1 and 3 give two patches. A
  // port without rows gets no entry, and overlaps are looked for within one port only.
  for (const rig::RdmDeviceRow& d : devices) ports.insert(d.port);
  for (const int port : ports) out[port] = rig::PatchOf(rig::PatchDevicesOf(devices, port));
  return out;
}

void PrintRdmDevices(const ArtNetOptions& options, const std::vector<rig::RdmDeviceRow>& devices) {
  const std::map<int, rig::PortPatch> patches = PatchesOf(devices);
  const auto patchOf = [&patches](int port) -> const rig::PortPatch& {
    // Static because the lambda returns a reference, which must stay valid after the call. The
    // patches come from these same rows, so the lookup finds the port of each row and this is just
    // the fallback.
    static const rig::PortPatch kNone;
    const auto found = patches.find(port);
    return found == patches.end() ? kNone : found->second;
  };
  if (options.json) {
    // An empty list still prints a valid empty array, as the table still prints its headings.
    json out = json::array();
    for (const rig::RdmDeviceRow& d : devices) out.push_back(DeviceJson(d, patchOf(d.port)));
    std::printf("%s\n", out.dump(2).c_str());
    return;
  }
  std::vector<std::vector<std::string>> rows = {{"PORT", "UID", "MANUF.", "MODEL", "LABEL",
                                                 "ADDRESS", "FOOTPRINT", "PERS.", "PATCH",
                                                 "SOFTWARE"}};
  for (const rig::RdmDeviceRow& d : devices) {
    rows.push_back(
        {std::to_string(d.port), UidText(d.uid), Format("0x%04X", unsigned{d.Manufacturer()})});
    // A broadcast UID's row says only why it is no device.
    if (d.broadcast) {
      // The reason lands in the MODEL column, and the row stops there with four of the ten cells.
      rows.back().push_back(d.infoError);
      continue;
    }
    // The order must follow the headings above. Label, address and software print their text
    // whether or not the read succeeded, so a failure shows its reason in the cell; a missing info
    // shows its reason under MODEL and "-" in the other columns it feeds.
    rows.back().insert(
        rows.back().end(),
        {d.info ? Format("0x%04X", unsigned{d.info->modelId}) : d.infoError, d.label.text,
         d.startAddress.text, d.info ? std::to_string(d.info->footprint) : "-",
         d.info ? Format("%u/%u", unsigned{d.info->personality}, unsigned{d.info->personalityCount})
                : "-",
         PatchText(d, patchOf(d.port)), d.software.text});
  }
  TableLayout layout;
  layout.minimums = {4, 13, 6, 6, 20, 7, 9, 5, 7};
  std::printf("%s", TextTable(rows, layout).c_str());
}

}  // namespace varnok::cli
