/*
 * Builds a tile map node and the sprites for its tile objects from a shared, parsed map record.
 * create() takes the record, setupTexture() fills in the tileset textures and setupTiles() builds
 * the layers, then the object groups; each later step relies on what the earlier one left in _map
 * and _record. addObject() turns one object into a single sprite, a batch of repeated sprites or
 * one sprite with a repeating texture. The record is counted, and the destructor gives this node's
 * share back.
 */
#include "render/tiled.h"

#include <GLES2/gl2.h>

#include "engine/sprite.h"
#include "engine/sprite_batch_node.h"
#include "engine/texture.h"
#include "platform/log.h"

namespace GL2 {
namespace {

constexpr const char* kTag = "GL2";

stage::Sprite* tileSprite(stage::Texture* texture, const stage::Rect& rect,
                          const stage::Size& size) {
    stage::Sprite* sprite = stage::Sprite::createWithTexture(texture, rect, false);
    if (sprite != nullptr) {
        sprite->setTextureRect(rect, false, size);
    }
    return sprite;
}

}  // namespace

Tiled::~Tiled() {
    if (_map != nullptr) {
        _map->stopAllActions();
        // This extra reference keeps removeFromParent() from destroying the map, which the delete
        // below still needs alive.
        _map->retain();
        _map->removeFromParent(true);
    }
    if (_record != nullptr) {
        // The path string lives inside the record, which this call erases when this is the last
        // user, so the pointer is cleared right after.
        TMXMapInfoCache::releaseTMXMapInfo(_record->path.c_str());
        _record = nullptr;
    }
    delete _map;
    _map = nullptr;
}

bool Tiled::create(const char* path, const char* xml, const char* /*extra*/) {
    if (_map != nullptr) {
        return false;
    }
    _map = new ABCCNode<stage::TmxMap>();
    _map->setScaleY(-1.f);
    engine().addChild(_map);
    _map->setContentSize(stage::Size(0.f, 0.f));
    _record = TMXMapInfoCache::getTMXMapInfo(path, xml);
    return _record != nullptr;
}

void Tiled::setupTexture(const TilesetTextureResolver& resolver) {
    // Only a sole user resolves textures, so the first node of a map has to get from create() to
    // here before another node takes the same path: with two users, both return.
    if (_record == nullptr || _record->userCount > 1 || !resolver) {
        return;
    }
    stage::TmxMapInfo& info = *_record->mapInfo;
    // Room for one more value per tileset. Should the list still grow, only the unique_ptrs move
    // and the JSON values keep their addresses.
    _record->keptJson.reserve(_record->keptJson.size() + info.tilesets.size());
    for (const auto& tileset : info.tilesets) {
        if (!tileset || tileset->texture() != nullptr) {
            continue;
        }
        // A null answer is kept as "no atlas"; addObject() then draws from the tile's own image.
        tileset->setTexture(resolver(tileset->imagePath, tileset->tileImages, _record->keptJson));
    }
}

bool Tiled::setupTiles() {
    if (_map == nullptr || _record == nullptr) {
        return false;
    }
    // Must come first: the content size read below, and again in setupObjectLayer(), is the one
    // this build sets.
    _map->buildWithMapInfo(_record->mapInfo);
    const stage::Size size = _map->contentSize();
    _map->setPosition(_map->position().x, size.height);
    engine().setContentSize(size);
    setupObjectLayer();
    return true;
}

void Tiled::setupObjectLayer() {
    if (_map == nullptr || _record == nullptr || _record->mapInfo->objectGroups.empty()) {
        return;
    }
    const stage::TmxMapInfo& info = *_record->mapInfo;
    const float mapH = _map->contentSize().height;
    const bool app = !info.app.empty();
    for (const stage::tmx::ObjectGroup& group : info.objectGroups) {
        stage::Node* groupNode = stage::Node::create();
        _map->addChild(groupNode);
        // Undoes the map node's flip. With a map height of 320, an object at y 40 sits at 320 − 40
        // = 280 in the map node and at 320 − 280 = 40 in the engine node, the value in the file.
        groupNode->setScaleY(-1.f);
        groupNode->setPosition(0.f, mapH);
        stage::tmx::Tileset* tileset = nullptr;
        for (const stage::tmx::Object& object : group.objects) {
            const stage::tmx::ObjectInfo& o = object.info;
            if (!o.visible) {
                continue;
            }
            if (tileset == nullptr) {
                tileset = info.tilesetForGid(o.gid);
                if (tileset == nullptr) {
                    continue;
                }
            }
            addObject(groupNode, o, *tileset, app);
        }
    }
}

void Tiled::addObject(stage::Node* group, const stage::tmx::ObjectInfo& o,
                      stage::tmx::Tileset& tileset, bool app) {
    stage::tmx::TileImage* e = tileset.rectForGid(o.gid);
    if (e == nullptr) {
        return;
    }
    // The frame is the tile's region in the texture. The source origin is where that region lies
    // within the full tile, and the source size is the full tile's size.
    const float fx = e->frame.origin.x;
    const float fy = e->frame.origin.y;
    const float fw = e->frame.size.width;
    const float fh = e->frame.size.height;
    const float sx = e->source.origin.x;
    const float sy = e->source.origin.y;
    const float sw = e->source.size.width;
    const float sh = e->source.size.height;
    if (fw <= 0.f || fh <= 0.f) {
        return;  // nothing to show, and the anchors below divide by the frame size
    }
    // A zero width or height means the object takes the frame's size, cut to whole points.
    const int W = o.width != 0 ? o.width : int(fw);
    const int H = o.height != 0 ? o.height : int(fh);
    const int nx = o.loopCountX;
    const int ny = o.loopCountY;
    // The limit itself is allowed: 64 × 64 is 4096 and passes, 65 × 64 is 4160 and is skipped.
    if (unsigned(nx) * unsigned(ny) > kMaxObjectRepeats) {
        MOX_LOGW(kTag,
                 "GL2::Tiled::setupObjectLayer(): object at (%d, %d) repeats %d × %d times, "
                 "more than %u sprites; skipped",
                 o.x, o.y, nx, ny, kMaxObjectRepeats);
        return;
    }
    const stage::Rect frame(fx, fy, fw, fh);
    stage::Texture* atlas = tileset.texture();
    if (atlas != nullptr) {
        // Only maps without an app value use the source rectangle, and the batch below divides by
        // its size.
        if (!app && (sw <= 0.f || sh <= 0.f)) {
            return;
        }
        if (nx == 1 && ny == 1) {
            stage::Sprite* sprite = tileSprite(atlas, frame, stage::Size(float(W), float(H)));
            if (sprite == nullptr) {
                return;
            }
            sprite->setPosition(float(o.x), float(o.y));
            if (app) {
                sprite->setAnchorPoint(stage::Point(o.anchorX, o.anchorY));
            } else {
                // Converts an anchor within the full tile to one within the frame. With a source
                // width of 64, a source x of 4, a frame width of 40 and an anchor of 0.5, it is
                // (32 − 4) / 40 = 0.7.
                sprite->setAnchorPoint(
                    stage::Point((o.anchorX * sw - sx) / fw, (o.anchorY * sh - sy) / fh));
            }
            // The group's y axis points down, so an unflipped image would stand on its head.
            sprite->setFlipY(true);
            group->addChild(sprite, o.y);
            return;
        }
        stage::SpriteBatchNode* batch = stage::SpriteBatchNode::create(atlas, size_t(nx * ny));
        if (batch == nullptr) {
            return;
        }
        group->addChild(batch, o.y);
        // The sprites below are moved by the anchor themselves: the batch's position is its
        // lower-left corner, as for a node that ignores its anchor for positioning.
        batch->setIgnoreAnchorPointForPosition(true);
        batch->setContentSize(stage::Size(float(o.width), float(o.height)));
        batch->setAnchorPoint(stage::Point(o.anchorX, o.anchorY));
        batch->setPosition(float(o.x), float(o.y));
        batch->setAntiAlias(true);
        // Cells are whole points: a width of 100 over 3 repeats gives 33 each, with 1 point left
        // over.
        const int cw = o.width / nx;
        const int ch = o.height / ny;
        stage::Size size = stage::Size(float(cw), float(ch));
        stage::Point offset(0.f, 0.f);
        if (!app) {
            // Scales frame and offset from the full tile to the cell: a cell of 32 for a source of
            // 64 gives 0.5, so a frame width of 40 becomes 20 and a source x of 4 becomes 2.
            const float kx = float(cw) / sw;
            const float ky = float(ch) / sh;
            size = stage::Size(kx * fw, ky * fh);
            offset = stage::Point(kx * sx, ky * sy);
        }
        // Anchors the whole block rather than each sprite: with a width of 100 and an anchor of
        // 0.5, the sprites move left by 50.
        offset.x -= batch->anchorPointInPoints().x;
        offset.y -= batch->anchorPointInPoints().y;
        for (int i = 0; i < ny; ++i) {
            for (int j = 0; j < nx; ++j) {
                stage::Sprite* sprite = tileSprite(atlas, frame, size);
                if (sprite == nullptr) {
                    continue;
                }
                sprite->setPosition(offset.x + float(j * cw), offset.y + float(i * ch));
                sprite->setAnchorPoint(stage::Point(0.f, 0.f));
                // Flipped is the upright state here, so a mirrored odd row is the one left
                // unflipped.
                sprite->setFlipY(!((i & 1) && o.loopFlipY));
                sprite->setFlipX((j & 1) && o.loopFlipX);
                batch->addChild(sprite);
            }
        }
        return;
    }
    // Image tiles: one sprite whose enlarged texture rectangle repeats the tile's own image.
    if (e->texture == nullptr) {
        return;
    }
    const int cw = W / nx;
    const int ch = H / ny;
    if (cw <= 0 || ch <= 0) {
        return;  // the scale below would be 0 and the displayed size infinite
    }
    const float kx = float(cw) / fw;
    const float ky = float(ch) / fh;
    // For W = 100, two repeats and a frame width of 25, cw is 50 and kx is 2. The rectangle is 50
    // wide, twice the image, and the size of 100 / 2 = 50 is scaled back to 100 on screen.
    stage::Sprite* sprite =
        tileSprite(e->texture, stage::Rect(0.f, 0.f, float(nx) * fw, float(ny) * fh),
                   stage::Size(float(W) / kx, float(H) / ky));
    if (sprite == nullptr) {
        return;
    }
    sprite->setPosition(float(o.x), float(o.y));
    sprite->setScaleX(kx);
    sprite->setScaleY(ky);
    sprite->setAnchorPoint(stage::Point(float(cw) * o.anchorX / fw, float(ch) * o.anchorY / fh));
    sprite->setFlipY(true);
    // The enlarged rectangle reaches past the image's edge, which shows copies only with a
    // repeating wrap mode. That mode belongs to the texture, so objects showing the same tile
    // image share it.
    e->texture->setTexParameters(stage::TexParams{
        GL_LINEAR, GL_LINEAR, unsigned(o.loopFlipX ? GL_MIRRORED_REPEAT : GL_REPEAT),
        unsigned(o.loopFlipY ? GL_MIRRORED_REPEAT : GL_REPEAT)});
    group->addChild(sprite, o.y);
}

}  // namespace GL2
