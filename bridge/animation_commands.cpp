// "processAnimation": runs a stream of animation sub-commands in order, through a registry of
// sub-command names filled on the first stream.

#include <string_view>
#include <unordered_map>

#include "animation/file_cache.h"
#include "bridge/detail/animation_handlers.h"
#include "bridge/detail/builtin_commands.h"
#include "bridge/web_view_bridge.h"

int WebViewBridge::_fileCacheRefCounter = 0;

namespace {

using bridge::detail::Param;
using Registry = std::unordered_map<std::string_view, WebViewBridge::ProcessAnimationFunc>;

Registry& registry() {
    static Registry map;
    return map;
}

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
    {"duplicateNode", h::skipUnbuiltKind},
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
    {"setText", h::skipUnbuiltKind},
    {"setImage", h::skipUnbuiltKind},
    {"setIsAntiAlias", h::setIsAntiAlias},
    {"setIsDrawRect", h::setIsDrawRect},
    {"setSpriteAnime", h::skipUnbuiltKind},
    {"setSpriteAction", h::skipUnbuiltKind},
    {"setAction", h::skipUnbuiltKind},
    {"suspendSpriteAnime", h::skipUnbuiltKind},
    {"resumeSpriteAnime", h::skipUnbuiltKind},
    {"setSASpeed", h::setSASpeed},
    {"stopParticle", h::skipUnbuiltKind},
    {"suspendParticle", h::skipUnbuiltKind},
    {"resumeParticle", h::skipUnbuiltKind},
    {"pauseParticle", h::skipUnbuiltKind},
    {"continueParticle", h::skipUnbuiltKind},
    {"setParticleSpeed", h::setParticleSpeed},
    {"setParticleTexture", h::skipUnbuiltKind},
    {"setAttractor", h::skipUnbuiltKind},
    {"setAttractorParam", h::skipUnbuiltKind},
    {"setIsAllocMaxParticle", h::doNothing},
    {"setIsAntiAliasDefault", h::setIsAntiAliasDefault},
    {"setIsTextAntiAliasDefault", h::setIsTextAntiAliasDefault},
    {"setIsEnableFiltering", h::setIsEnableFiltering},
    {"setDefaultFont", h::setDefaultFont},
    {"setFontAutoScale", h::setFontAutoScale},
    // Touch routing fills these rows.
    {"setIsHitTestEnable", h::setIsHitTestEnable},
    {"addTouchRect", h::skipUnbuiltKind},
    {"clearTouchRect", h::skipUnbuiltKind},
    {"setIsTouchCapture", h::setIsTouchCapture},
    {"setIsSendTouchEventAll", h::setIsSendTouchEventAll},
    {"setToutchParam", h::doNothing},
    {"setDragEnable", h::skipUnbuiltKind},
    {"addCallback", h::addCallback},
    {"removeCallback", h::removeCallback},
    {"processAnimationCallback", h::processAnimationCallback},
    {"getNodePos", h::getNodePos},
};
static_assert(std::size(kSubCommands) == 70);

}  // namespace

void WebViewBridge::registerProcessAnimationFunc() {
    Registry& map = registry();
    if (!map.empty()) {
        return;
    }
    map.reserve(std::size(kSubCommands));
    for (const SubCommand& row : kSubCommands) {
        map.emplace(row.name, row.run);
    }
}

size_t WebViewBridge::getProcessAnimationFuncCount() {
    return registry().size();
}

void WebViewBridge::processAnimation(const ProcessAnimationParam& param) {
    if (param.exec == nullptr || param.params == nullptr) {
        return;
    }
    const Registry& map = registry();
    const auto it = map.find(*param.exec);
    if (it != map.end()) {
        it->second(param);
    }
}

std::string WebViewBridge::_processAnimation(const std::string&, const Json::Value& params) {
    std::string result;
    std::string currentLayer;
    const Json::Value& stream = params["stream"];
    if (stream.isArray()) {
        for (const Json::Value& element : stream) {
            if (!element.isObject()) {
                continue;
            }
            const Json::Value& execMember = element["exec"];
            const std::string exec = execMember.isString() ? execMember.asString() : std::string();
            registerProcessAnimationFunc();
            const ProcessAnimationParam param{&exec,   &element, &currentLayer,
                                              &result, nullptr,  nullptr};
            processAnimation(param);
        }
    }
    if (_fileCacheRefCounter <= 0) {
        AnimationBuilder::FileCache::sharedFileCache()->clean();
        _fileCacheRefCounter = 0;
    }
    return result;
}

namespace bridge::detail {

void processAnimation(const Json::Value& params, std::string& reply) {
    reply = WebViewBridge::_processAnimation("processAnimation", params);
}

}  // namespace bridge::detail
