/*
 * Keeps one process-wide set of label hooks, all null until installed.
 */
#include "render/label_hooks.h"

namespace GL2 {
namespace {

LabelHooks g_labelHooks;

}  // namespace

void setLabelHooks(const LabelHooks& hooks) {
    g_labelHooks = hooks;
}

const LabelHooks& labelHooks() {
    return g_labelHooks;
}

}  // namespace GL2
