#pragma once
// Particle files made by the authoring tool become particle builder nodes: one render node
// that holds a ParticleEmitter per emitter entry of the file (as children of its own engine
// node), plays, stops, suspends and resumes them together, and tells its owner when the
// effect has vanished. The manager keeps the process-wide cache of parsed particle files,
// counted per holder.
//
// File format (JSON): top level "meta" {"ver"}, "fps", "tree" (nodes) or the object itself as
// the one node; a node of "type" "emitter" reads its "attrs", any other node is a group whose
// "children" are built in order. Format versions change units: above 0.044 and below 0.055
// lifetimes are halved and rates doubled; the default frame rate is 60 above 0.044, else 30.
//
// Ownership: a node built from a file holds one reference on the file's cache entry until it
// is destroyed; the layer's resource caching holds another per project. Emitters are owned by
// their builder node. GL thread only; the cache has no lock.

#include <json/value.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/node.h"
#include "particles/particle_emitter.h"
#include "render/node_base.h"

namespace GL2 {
class ParticleAttractor;
}

namespace AnimationBuilder::ParticleBuilder {

class ParticleBuilderNode : public GL2::NodeBase, public GL2::ParticleEmitterParent {
  public:
    // What the node asks of the animation runtime that holds it (installed by the node kind).
    struct Hooks {
        // The effect has vanished: raise the disappear action.
        std::function<void()> raiseDisappear;
        // The attractor a name resolves to in the holder's layer, or null.
        std::function<GL2::ParticleAttractor*(const std::string&)> findAttractor;
    };

    ParticleBuilderNode(const Json::Value& particleJson, const Json::Value& projectJson);
    ParticleBuilderNode(const char* particleText, const Json::Value& projectJson);
    ~ParticleBuilderNode() override;

    void setSize(const stage::Size&) override {}
    stage::Size getSize() override { return stage::Size(10.f, 10.f); }
    void setIsHitTestEnable(bool) override {}

    void Play();
    // Stops emission and freezes the living particles until the next Play().
    void Stop();
    void Suspend();
    void Resume();
    void PauseScheduler();
    void ResumeScheduler();
    void setUpdateRatio(float ratio);
    void setAttractorName(const char* name);
    void setAttractor(GL2::ParticleAttractor* attractor, const char* name);
    // Replaces the textures of every emitter whose name contains pattern (all for null).
    void setTexture(const char* file, const char* pattern);
    void SetFileName(const char* name) { fileName_ = name != nullptr ? name : ""; }
    const std::string& fileName() const { return fileName_; }
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // ParticleEmitterParent
    float particleFrameRate() const override { return frameRate_; }
    // Raises the disappear action once no emitter has living particles.
    void onDisappear() override;
    GL2::ParticleAttractor* findAttractor(const std::string& name) override;

    const std::vector<GL2::ParticleEmitter*>& emitters() const { return emitters_; }
    float version() const { return version_; }
    const std::string& groupName() const { return groupName_; }
    int creationNumber() const { return creationNumber_; }
    void setCreationNumber(int n) { creationNumber_ = n; }

  private:
    void parseFile(const Json::Value& projectJson);
    void buildNode(const Json::Value& node, const Json::Value& projectJson);
    void buildEmitter(const Json::Value& node, const Json::Value& projectJson);

    stage::Node node_;
    std::vector<GL2::ParticleEmitter*> emitters_;
    Json::Value ownDocument_;
    std::string fileName_;
    std::string groupName_;
    const Json::Value* particleJson_ = nullptr;
    float version_ = 0.02f;
    float frameRate_ = 60.f;
    int creationNumber_ = -1;
    Hooks hooks_;
};

class ParticleBuilderManager {
  public:
    ParticleBuilderManager() = delete;

    // A node for the file (one leading "/" dropped), or null when the name is empty or the file
    // is missing or does not parse.
    static ParticleBuilderNode* CreateParticleFromJsonFile(const char* file,
                                                           const Json::Value& projectJson,
                                                           bool flag);
    static ParticleBuilderNode* CreateParticle(const Json::Value& particleJson,
                                               const Json::Value& projectJson, bool flag);
    static ParticleBuilderNode* CreateParticle(const char* particleText,
                                               const Json::Value& projectJson, bool flag);
    // The parsed file (counted), or null when it cannot be read or parsed.
    static const Json::Value* cacheParticleFile(const char* name);
    static void releaseCacheParticleFile(const std::string& name);
    static int getParsedParticleJsonMapCount();
    // Releases the node's file reference.
    static void RemoveData(ParticleBuilderNode* node, bool deleteNode);
};

}  // namespace AnimationBuilder::ParticleBuilder
