/*
 * Connects script command names to their handlers and turns loosely typed JSON arguments into
 * plain C++ values. One constant table holds the pairs; it can be read whole as a span, or
 * searched by name through an index built from it on first use. The readers below the lookup check
 * a member's type before converting it, so a missing or mistyped argument becomes 0 or false and
 * does not fail inside jsoncpp.
 */
#include "bridge/detail/builtin_commands.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "bridge/detail/name_table.h"

namespace bridge::detail {
namespace {

// Names must stay distinct, since the lookup by name relies on it. The array lives for the whole
// process, so the span handed out below stays valid.
constexpr std::array kCommands{
    BuiltinCommand{"processAnimation", processAnimation},
    BuiltinCommand{"setBackgroundMusicVolume", setBackgroundMusicVolume},
    BuiltinCommand{"getBackgroundMusicVolume", getBackgroundMusicVolume},
    BuiltinCommand{"setEffectsVolume", setEffectsVolume},
    BuiltinCommand{"getEffectsVolume", getEffectsVolume},
    BuiltinCommand{"playMusic", playMusic},
    BuiltinCommand{"playIntroLoop", playIntroLoop},
    BuiltinCommand{"continuousPlayMusic", continuousPlayMusic},
    BuiltinCommand{"stopMusic", stopMusic},
    BuiltinCommand{"preloadMusic", preloadMusic},
    BuiltinCommand{"playEffect", playEffect},
    BuiltinCommand{"stopEffect", stopEffect},
    BuiltinCommand{"preloadEffect", preloadEffect},
    BuiltinCommand{"unloadEffect", unloadEffect},
    BuiltinCommand{"pause", pauseFromWebView},
    BuiltinCommand{"resume", resumeFromWebView},
    BuiltinCommand{"testCallback", testCallback},
    BuiltinCommand{"storageMset", storageMset},
    BuiltinCommand{"storageMgetOrMexists", storageMgetOrMexists},
    BuiltinCommand{"storageClear", storageClear},
    BuiltinCommand{"setAnimationInterval", setAnimationInterval},
    BuiltinCommand{"showNativeInfo", showNativeInfo},
    BuiltinCommand{"showTinyNativeInfo", showTinyNativeInfo},
    BuiltinCommand{"setSwaipeSettings", setSwaipeSettings},
    BuiltinCommand{"setIsEnableTouchEvent", setIsEnableTouchEvent},
    BuiltinCommand{"localStorageInit", localStorageInit},
    BuiltinCommand{"localStorageFree", localStorageFree},
    BuiltinCommand{"localStorageSetItem", localStorageSetItem},
    BuiltinCommand{"localStorageGetItem", localStorageGetItem},
    BuiltinCommand{"localStorageRemoveItem", localStorageRemoveItem},
    BuiltinCommand{"localStorageGetAllKeys", localStorageGetAllKeys},
    BuiltinCommand{"getFrameRate", getFrameRate},
    BuiltinCommand{"setIsDisableSpriteBatchRenderer", setIsDisableSpriteBatchRenderer},
    BuiltinCommand{"setKeepJsonCache", setKeepJsonCache},
};
// Adding or removing a command means changing this number too, which catches an entry lost or
// doubled by accident.
static_assert(kCommands.size() == 34);

}  // namespace

std::span<const BuiltinCommand> builtinCommands() {
    return kCommands;
}

CommandHandler findBuiltinCommand(std::string_view name) {
    // Names are distinct, so a table lookup finds what the first match in table order would.
    static const NameTable<CommandHandler> byName = [] {
        std::vector<NameTable<CommandHandler>::Entry> entries;
        for (const BuiltinCommand& command : kCommands) {
            entries.push_back({command.name, command.run});
        }
        return NameTable<CommandHandler>(entries);
    }();
    return byName.find(name);
}

// Converts without failing: numbers outside int's range are clamped, booleans give 1 or 0, and
// other types give 0. Strings are not parsed, so "5" gives 0.
int directInt(const Json::Value& member) {
    switch (member.type()) {
        case Json::intValue:
        case Json::uintValue:
            if (member.isInt())
                return member.asInt();
            // Only integers too large for int arrive here. -3000000000 fits 64 bits and is
            // negative, so it gives the minimum; 3000000000 gives the maximum, as does an unsigned
            // value too big even for int64.
            return member.isInt64() && member.asInt64() < 0 ? std::numeric_limits<int>::min()
                                                            : std::numeric_limits<int>::max();
        case Json::realValue: {
            // jsoncpp aborts the conversion of a real outside int's range; clamp it instead.
            double value = member.asDouble();
            // NaN fails both range tests below and would reach the cast, whose result is then
            // undefined.
            if (std::isnan(value))
                return 0;
            if (value >= static_cast<double>(std::numeric_limits<int>::max()))
                return std::numeric_limits<int>::max();
            if (value <= static_cast<double>(std::numeric_limits<int>::min()))
                return std::numeric_limits<int>::min();
            // The cast drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
            return static_cast<int>(value);
        }
        case Json::booleanValue:
            return member.asBool() ? 1 : 0;
        default:
            return 0;
    }
}

double directDouble(const Json::Value& member) {
    // The test keeps strings, arrays and objects away from asDouble, which raises an error for
    // them.
    return member.isNumeric() ? member.asDouble() : 0.0;
}

bool directBool(const Json::Value& member) {
    switch (member.type()) {
        case Json::booleanValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            return member.asBool();
        // Text is not interpreted, so even the string "true" gives false; numbers are true when
        // not zero.
        default:
            return false;
    }
}

int callbackId(const Json::Value& params) {
    // A step without "callback" gives the id 0.
    return directInt(params["callback"]);
}

}  // namespace bridge::detail
