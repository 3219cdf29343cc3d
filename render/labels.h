#pragma once
// The three label render nodes, as the node factory and the command set name them.

#include "render/label_base.h"
#include "render/label_bmfont_node.h"
#include "render/label_freetype_node.h"
#include "render/label_ttf_node.h"

namespace GL2 {

using LabelBMFont = LabelBase<LabelBMFontNode>;
using LabelTTF = LabelBase<LabelTTFNode>;
using LabelFreeType = LabelBase<LabelFreeTypeNode>;

}  // namespace GL2
