// Numbers of the window's controls and commands. Handlers, the window
// description and the tests name controls through these.
#pragma once

namespace varnok::ctl {

inline constexpr int kStatic = -1;  // labels that no handler addresses

inline constexpr int kExit = 1;
inline constexpr int kAnnulla = 2;  // hidden; Escape and the close box
inline constexpr int kDiscover = 1000;
// Its text is the target of node requests and is read again just before such a send, so the latest
// edit counts.
inline constexpr int kBoardIp = 1001;
inline constexpr int kSetBoardIp = 1002;
inline constexpr int kStatusLine = 1003;
inline constexpr int kServerIp = 1004;
inline constexpr int kUpdateServer = 1005;
inline constexpr int kGatewayIp = 1006;
inline constexpr int kUpdateGateway = 1007;
inline constexpr int kMacLine = 1008;
inline constexpr int kBroadcastIp = 1009;
inline constexpr int kUpdateBroadcast = 1010;
inline constexpr int kNetmask = 1011;
// UpdateAddress names the other three address buttons and treats whatever is left as this one, so
// a further address button needs its own case there.
inline constexpr int kUpdateNetmask = 1012;
// SelectDevice parses the entry text back, MAC bytes at three-character steps and the address
// after "IP:", so that layout must be kept.
inline constexpr int kDeviceList = 1013;
inline constexpr int kVersionLine = 1014;
inline constexpr int kUseTmpPort = 1015;
inline constexpr int kClockLine = 1016;
inline constexpr int kSetClock = 1017;  // hidden
inline constexpr int kArtNetPort = 1018;
inline constexpr int kRdmUidLine = 1019;
inline constexpr int kMode1List = 1020;
inline constexpr int kSpeedList = 1021;
inline constexpr int kMode2List = 1022;
inline constexpr int kArtNetUniverse = 1023;
inline constexpr int kGetAutoPatch = 1027;
inline constexpr int kSetAutoPatch = 1028;
// The numbers skip 1035, so kFaders[4] is 1036: go through the array instead of adding to 1031.
// FaderStep fills one level per entry, in this order.
inline constexpr int kFaders[8] = {1031, 1032, 1033, 1034, 1036, 1037, 1038, 1039};
inline constexpr int kUpdateArtNetPort = 1042;
inline constexpr int kRefresh = 1043;
// Steps the universe by 1, the other spinner by 256. A step up from 255 carries into the high
// byte, so both labels are rewritten: 256 shows as 1 and 0.
inline constexpr int kSubUniSpin = 1044;
inline constexpr int kUnivMsbSpin = 1045;
inline constexpr int kUnivMsbValue = 1046;
inline constexpr int kSubUniValue = 1047;
inline constexpr int kBufferSteps = 1048;
inline constexpr int kUploadFirmware = 1049;
inline constexpr int kGamma = 1050;
inline constexpr int kFirmwareVersionLine = 1051;
inline constexpr int kFirmwareGroup = 1052;
inline constexpr int kBootloaderLine = 1053;
inline constexpr int kDmxTest = 1054;
inline constexpr int kLowThreshold = 1055;
inline constexpr int kHighThreshold = 1056;
inline constexpr int kDmxStop = 1057;
inline constexpr int kTmpPort = 1058;
inline constexpr int kTestPacket = 1059;
inline constexpr int kDumpLine = 1060;
inline constexpr int kUpdateUniverse = 1061;
inline constexpr int kPostMbi = 1062;
inline constexpr int kTestBootloader = 1063;  // hidden
inline constexpr int kThresholdLabel = 1064;
inline constexpr int kOut1 = 1065;
inline constexpr int kOut2 = 1066;
inline constexpr int kOut3 = 1067;
inline constexpr int kOut4 = 1068;
// Stored flag i becomes bit i of the byte sent: flags 0 and 2 alone give 5.
inline constexpr int kSetOutputs = 1069;
inline constexpr int kOutputsLine = 1070;

inline constexpr int kMenuOpenFirmware = 32771;
inline constexpr int kSysAbout = 16;

}  // namespace varnok::ctl
