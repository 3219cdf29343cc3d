#include "world/mox_layer.h"

void MoxLayer::moxTouchesBegan(const stage::TouchSet&) {}
void MoxLayer::moxTouchesMoved(const stage::TouchSet&) {}
void MoxLayer::moxTouchesEnded(const stage::TouchSet&) {}
void MoxLayer::moxTapGesture(const stage::TouchSet&) {}
void MoxLayer::moxDoubleTapGesture(const stage::TouchSet&) {}
void MoxLayer::moxLongTapGesture(const stage::TouchSet&) {}
void MoxLayer::moxSwipeGesture(const stage::TouchSet&) {}

void MoxLayer::touchesBegan(const stage::TouchSet& touches) {
    moxTouchesBegan(touches);
}
void MoxLayer::touchesMoved(const stage::TouchSet& touches) {
    moxTouchesMoved(touches);
}
void MoxLayer::touchesEnded(const stage::TouchSet& touches) {
    moxTouchesEnded(touches);
}
void MoxLayer::touchesCancelled(const stage::TouchSet& touches) {
    moxTouchesEnded(touches);
}
