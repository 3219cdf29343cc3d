#pragma once
// The handlers of the animation sub-commands, one function per name (several names may share
// one), grouped by the file that defines them. Each takes the step record and never reports
// an error: a missing key, an unknown layer or an unresolved target does nothing.

#include "bridge/detail/animation_targets.h"

namespace bridge::detail {

// animation_layer_commands.cpp: layers, caches and runtime settings
void createLayer(const Param& p);
void destroyLayer(const Param& p);
void changeCurrentLayer(const Param& p);
void incFileCache(const Param& p);
void releaseFileCache(const Param& p);
void setScissor(const Param& p);
void setABOptions(const Param& p);
void setUpdateTimeSpeed(const Param& p);
void suspendAnime(const Param& p);
void resumeAnime(const Param& p);
void setIsAntiAliasDefault(const Param& p);
void setIsTextAntiAliasDefault(const Param& p);
void setIsEnableFiltering(const Param& p);
void setDefaultFont(const Param& p);
void doNothing(const Param& p);
// Sub-commands whose node kinds are not built yet: the target is resolved and skipped.
void skipUnbuiltKind(const Param& p);

// animation_play_commands.cpp: players and engine actions
void play(const Param& p);
void stop(const Param& p);
void suspendPlay(const Param& p);
void resumePlay(const Param& p);
void resetAllPlayer(const Param& p);
void sequence(const Param& p);

// animation_node_commands.cpp: node tree, properties and callbacks
void deleteNode(const Param& p);
void setParent(const Param& p);
void setVisualParent(const Param& p);
void removeVisualChild(const Param& p);
void setParam(const Param& p);
void setVisible(const Param& p);
void setPosition(const Param& p);
void setScale(const Param& p);
void setRot(const Param& p);
void setAlpha(const Param& p);
void setIsCascadeAlpha(const Param& p);
void setColor(const Param& p);
void setZOrder(const Param& p);
void setIsAntiAlias(const Param& p);
void setIsDrawRect(const Param& p);
void setSASpeed(const Param& p);
void setParticleSpeed(const Param& p);
void setIsHitTestEnable(const Param& p);
void setIsTouchCapture(const Param& p);
void addTouchRect(const Param& p);
void clearTouchRect(const Param& p);
void setToutchParam(const Param& p);
void setIsSendTouchEventAll(const Param& p);
void addCallback(const Param& p);
void removeCallback(const Param& p);
void processAnimationCallback(const Param& p);

// animation_report_commands.cpp: new nodes, bundles, label settings, position reports
void createNode(const Param& p);
void duplicateNode(const Param& p);
void loadBundle(const Param& p);
void setFontAutoScale(const Param& p);
void getNodePos(const Param& p);

// animation_content_commands.cpp: label texts and sprite images
void setText(const Param& p);
void setImage(const Param& p);

// animation_drag_commands.cpp: draggable nodes and scroll views
void setDragEnable(const Param& p);

// animation_sprite_commands.cpp: sprite-animation nodes
void setSpriteAnime(const Param& p);
void setSpriteAction(const Param& p);
void suspendSpriteAnime(const Param& p);
void resumeSpriteAnime(const Param& p);

// animation_particle_commands.cpp: particle effects and attractors
void stopParticle(const Param& p);
void suspendParticle(const Param& p);
void resumeParticle(const Param& p);
void pauseParticle(const Param& p);
void continueParticle(const Param& p);
void setParticleTexture(const Param& p);
void setAttractor(const Param& p);
void setAttractorParam(const Param& p);
// The per-frame updates of every particle effect of every layer (suspendAnime, resumeAnime).
void pauseAllParticles();
void resumeAllParticles();

// animation_text_edit_commands.cpp: text fields
void openKeyboard(const Param& p);
void closeKeyboard(const Param& p);
// "setText" on a text field: "text" (a string; absent leaves the text) shown URL-decoded first
// when "urlEncoded" (false) is true. False when the target is not a text field, for the label
// branch of "setText" to handle; true when the field took the step.
bool setTextOfTextEdit(const Param& p);

}  // namespace bridge::detail
