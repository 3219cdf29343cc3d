// "processAnimation": runs a stream of animation sub-commands in order, through a registry of
// sub-command names filled on the first stream.

#include <algorithm>
#include <memory>
#include <vector>

#include "animation/file_cache.h"
#include "bridge/detail/animation_handlers.h"
#include "bridge/detail/builtin_commands.h"
#include "bridge/detail/name_table.h"
#include "bridge/web_view_bridge.h"

// Steps in a stream raise, lower or zero this count, but the file cache is cleaned only in
// _processAnimation, after the last step. The count outlives the stream, so a raised one keeps
// cached files for later streams. It starts at zero, so a stream that never raises it ends with a
// clean.
int WebViewBridge::_fileCacheRefCounter = 0;
// Both lists hold borrowed pointers: nothing here deletes a listener, so its owner must remove it
// before destroying it. The newest comes first.
std::vector<ABBridge::UserProcessAnimation*> WebViewBridge::_userProcessAnimationList;
std::vector<ABBridge::UserProcessAction*> WebViewBridge::_userProcessActionList;

namespace {

using bridge::detail::Param;
using Registry = bridge::detail::NameTable<WebViewBridge::ProcessAnimationFunc>;

// A static inside a function is built on first use, so neither this count nor the table below
// depends on the order in which source files are initialised.
size_t& registeredCount() {
    static size_t count = 0;
    return count;
}

// Null until the first stream fills it.
std::unique_ptr<Registry>& registry() {
    static std::unique_ptr<Registry> table;
    return table;
}

// Several rows may share one handler, as "play", "playFrame" and "playTag" do. The handler still
// receives the name used, through the parameter's exec.
struct SubCommand {
    const char* name;
    WebViewBridge::ProcessAnimationFunc run;
};

namespace h = bridge::detail;

// Every sub-command name. Rows whose node kinds do not exist yet resolve their target and
// skip it (skipUnbuiltKind) until those kinds arrive.
constexpr SubCommand kSubCommands[] = {
    {"createLayer", h::createLayer},
    {"destroyLayer", h::destroyLayer},
    {"changeCurrentLayer", h::changeCurrentLayer},
    {"loadBundle", h::loadBundle},
    {"incFileCache", h::incFileCache},
    {"releaseFileCache", h::releaseFileCache},
    {"setScissor", h::setScissor},
    {"setABOptions", h::setABOptions},
    {"createNode", h::createNode},
    {"duplicateNode", h::duplicateNode},
    {"deleteNode", h::deleteNode},
    {"setParent", h::setParent},
    {"setVisualParent", h::setVisualParent},
    {"removeVisualChild", h::removeVisualChild},
    {"setParam", h::setParam},
    {"play", h::play},
    {"playFrame", h::play},
    {"playTag", h::play},
    {"stop", h::stop},
    {"suspendPlay", h::suspendPlay},
    {"resumePlay", h::resumePlay},
    {"resetAllPlayer", h::resetAllPlayer},
    {"suspendAnime", h::suspendAnime},
    {"resumeAnime", h::resumeAnime},
    {"setUpdateTimeSpeed", h::setUpdateTimeSpeed},
    {"sequence", h::sequence},
    {"setVisible", h::setVisible},
    {"setPosition", h::setPosition},
    {"setScale", h::setScale},
    {"setRot", h::setRot},
    {"setAlpha", h::setAlpha},
    {"setIsCascadeAlpha", h::setIsCascadeAlpha},
    {"setColor", h::setColor},
    {"setZOrder", h::setZOrder},
    {"setText", h::setText},
    {"setImage", h::setImage},
    {"setIsAntiAlias", h::setIsAntiAlias},
    {"setIsDrawRect", h::setIsDrawRect},
    {"setSpriteAnime", h::setSpriteAnime},
    {"setSpriteAction", h::setSpriteAction},
    {"setAction", h::setSpriteAction},
    {"suspendSpriteAnime", h::suspendSpriteAnime},
    {"resumeSpriteAnime", h::resumeSpriteAnime},
    {"setSASpeed", h::setSASpeed},
    {"stopParticle", h::stopParticle},
    {"suspendParticle", h::suspendParticle},
    {"resumeParticle", h::resumeParticle},
    {"pauseParticle", h::pauseParticle},
    {"continueParticle", h::continueParticle},
    {"setParticleSpeed", h::setParticleSpeed},
    {"setParticleTexture", h::setParticleTexture},
    {"setAttractor", h::setAttractor},
    {"setAttractorParam", h::setAttractorParam},
    {"setIsAllocMaxParticle", h::doNothing},
    {"setIsAntiAliasDefault", h::setIsAntiAliasDefault},
    {"setIsTextAntiAliasDefault", h::setIsTextAntiAliasDefault},
    {"setIsEnableFiltering", h::setIsEnableFiltering},
    {"setDefaultFont", h::setDefaultFont},
    {"setFontAutoScale", h::setFontAutoScale},
    // Touch routing fills these rows.
    {"setIsHitTestEnable", h::setIsHitTestEnable},
    {"addTouchRect", h::addTouchRect},
    {"clearTouchRect", h::clearTouchRect},
    {"setIsTouchCapture", h::setIsTouchCapture},
    {"setIsSendTouchEventAll", h::setIsSendTouchEventAll},
    {"setToutchParam", h::setToutchParam},
    {"setDragEnable", h::setDragEnable},
    {"addCallback", h::addCallback},
    {"removeCallback", h::removeCallback},
    {"processAnimationCallback", h::processAnimationCallback},
    {"getNodePos", h::getNodePos},
    // The keyboard of a text field; timeline actions "action_openKeyboard" and
    // "action_closeKeyboard" reach them too.
    {"openKeyboard", h::openKeyboard},
    {"closeKeyboard", h::closeKeyboard},
};
// Adding or dropping a row without changing this number stops the build. It checks the count
// alone, not a repeated name or a wrong handler.
static_assert(std::size(kSubCommands) == 72);

}  // namespace

// Fills the table once; later calls return at the null check, which makes it cheap enough to call
// for each step.
void WebViewBridge::registerProcessAnimationFunc() {
    if (registry() != nullptr) {
        return;
    }
    std::vector<Registry::Entry> entries;
    for (const SubCommand& row : kSubCommands) {
        entries.push_back({row.name, row.run});
    }
    registry() = std::make_unique<Registry>(entries);
    // This counts rows, not distinct handlers: aliases such as "playTag" are included, so it
    // becomes 72.
    registeredCount() = entries.size();
}

// Zero until the table is filled, which happens at the first step that no listener claims or at a
// direct call of registerProcessAnimationFunc.
size_t WebViewBridge::getProcessAnimationFuncCount() {
    return registeredCount();
}

// Looks the name up and runs its handler; an unknown or empty name does nothing and reports
// nothing. The table is not filled here, so a direct caller must register first. It must also
// supply currentLayer and result, which handlers dereference without a check.
void WebViewBridge::processAnimation(const ProcessAnimationParam& param) {
    if (param.exec == nullptr || param.params == nullptr || registry() == nullptr) {
        return;
    }
    if (const ProcessAnimationFunc run = registry()->find(*param.exec)) {
        run(param);
    }
}

// The reply and the current layer live as long as the stream and are shared by its steps. A layer
// chosen by changeCurrentLayer holds for the steps after it and is forgotten at the end.
// createLayer and destroyLayer write the reply only while it is empty, so the first of them to
// write it wins.
std::string WebViewBridge::_processAnimation(const std::string&, const Json::Value& params) {
    std::string result;
    std::string currentLayer;
    // One name buffer for every step of the stream: after the first long name, no step
    // allocates for its name.
    std::string exec;
    // A missing "stream" reads as JSON null and skips the loop, yet the file cache check below
    // still runs.
    const Json::Value& stream = params["stream"];
    if (stream.isArray()) {
        for (const Json::Value& element : stream) {
            // Only an object can be asked for "exec"; another kind of element is passed over and
            // the rest of the stream still runs.
            if (!element.isObject()) {
                continue;
            }
            const Json::Value& execMember = element["exec"];
            const char* begin = nullptr;
            const char* end = nullptr;
            // getString points into the JSON value's own characters, so no temporary string is
            // made. It fails when "exec" is missing or not a string, and the buffer must then be
            // cleared, or the previous step's name would run again.
            if (execMember.getString(&begin, &end)) {
                exec.assign(begin, end);
            } else {
                exec.clear();
            }
            // Listeners come before the table, so one can replace a built-in sub-command by
            // returning true. The empty check spares the call and its list copy when there are
            // none.
            if (!_userProcessAnimationList.empty() && callProcessAnimationListener(exec, element)) {
                continue;
            }
            registerProcessAnimationFunc();
            // These pointers refer to locals and to the current element, so a handler must not
            // keep them after it returns.
            const ProcessAnimationParam param{&exec,   &element, &currentLayer,
                                              &result, nullptr,  nullptr};
            processAnimation(param);
        }
    }
    // Checked after the whole stream, so a step that lowers the count from 1 to 0 does not take
    // cached files away from the steps behind it. Resetting a negative count matters for the next
    // incFileCache: from -2 it would reach only -1 and hold nothing, from 0 it reaches 1.
    if (_fileCacheRefCounter <= 0) {
        AnimationBuilder::FileCache::sharedFileCache()->clean();
        _fileCacheRefCounter = 0;
    }
    return result;
}

namespace {

// Compares addresses and removes one entry, so a listener added twice needs two removals. Returns
// false when it is not in the list.
template <typename T>
bool removeFirst(std::vector<T*>& list, T& listener) {
    const auto it = std::find(list.begin(), list.end(), &listener);
    if (it == list.end()) {
        return false;
    }
    list.erase(it);
    return true;
}

}  // namespace

// Inserted at the front, so the listener added last is asked first and can claim a step before
// older ones see it.
void WebViewBridge::addUserProcessAnimation(ABBridge::UserProcessAnimation& listener) {
    _userProcessAnimationList.insert(_userProcessAnimationList.begin(), &listener);
}

bool WebViewBridge::removeUserProcessAnimation(ABBridge::UserProcessAnimation& listener) {
    return removeFirst(_userProcessAnimationList, listener);
}

// Stops at the first listener that returns true. Because of the copy, one removed during the walk
// may still be called and must stay alive until the walk ends, while one added waits for the next
// step.
bool WebViewBridge::callProcessAnimationListener(const std::string& exec, const Json::Value& step) {
    // A listener may add or remove listeners while it runs: walk a copy.
    const auto listeners = _userProcessAnimationList;
    for (auto* listener : listeners) {
        if (listener->process(exec, step)) {
            return true;
        }
    }
    return false;
}

void WebViewBridge::addUserProcessAction(ABBridge::UserProcessAction& listener) {
    _userProcessActionList.insert(_userProcessActionList.begin(), &listener);
}

bool WebViewBridge::removeUserProcessAction(ABBridge::UserProcessAction& listener) {
    return removeFirst(_userProcessActionList, listener);
}

// The first listener to return an action decides, and older ones are not asked. Null means that no
// listener made one.
stage::FiniteTimeAction* WebViewBridge::callProcessActionListener(
    const Json::Value& step, const Json::Value& element, const char* actionName, float duration,
    AnimationBuilder::AnimationBuilderNode* target) {
    const auto listeners = _userProcessActionList;
    for (auto* listener : listeners) {
        if (stage::FiniteTimeAction* action =
                listener->process(step, element, actionName, duration, target)) {
            return action;
        }
    }
    return nullptr;
}

namespace bridge::detail {

// Replaces whatever reply held, with an empty string when no step wrote a result.
void processAnimation(const Json::Value& params, std::string& reply) {
    reply = WebViewBridge::_processAnimation("processAnimation", params);
}

}  // namespace bridge::detail
