/*
 * Builds the preset configuration from a constant table, in the nested shape that isEnabled and
 * appConfigs read: the switch at the top, and below it one dictionary per target name.
 */
#include "configuration.h"

namespace vantrell {
namespace {

struct PresetTarget {
  const char *name;
  int jetsamPriority;
  int niceValue;
  const char *remark;
};

constexpr PresetTarget kPresetTargets[] = {
    {"SpringBoard", 210, -19, "视图"},
    {"backboardd", 210, -20, "触控"},
    {"com.tencent.xin", 160, 0, "微信.xin"},
    {"dasd", -1, 1, "后台刷新"},
    {"kbd", -1, -18, "键盘"},
    {"runningboardd", -1, -17, "任务调度"},
    {"sharingd", -1, -16, "分享"},
};

}  // namespace

plist::Dictionary defaultPreset() {
  plist::Dictionary targets;
  for (const PresetTarget &target : kPresetTargets) {
    // Assigning by key means that a name listed twice would keep only its last row.
    targets[target.name] = plist::Dictionary{
        {kJetsamPriority, target.jetsamPriority},
        {kNiceValue, target.niceValue},
        {kMemLimitActive, 0},
        {kMemLimitInactive, 0},
        {kCheckInterval, 0},
        {kRemark, target.remark},
    };
  }
  return plist::Dictionary{{kEnabled, true}, {kAppConfigs, std::move(targets)}};
}

}  // namespace vantrell
