/*
 * Keeps three numbers in one lazily built record: each static getter and setter goes through
 * getUserConfig, so no caller has to create it first and a get before any set yields 0.
 */
#include "bridge/user_config.h"

UserConfig* UserConfig::m_pInstance = nullptr;

UserConfig* UserConfig::getUserConfig() {
    if (m_pInstance == nullptr) {
        m_pInstance = new UserConfig();
    }
    return m_pInstance;
}

long long UserConfig::getSDKUID() {
    return getUserConfig()->sdkUid_;
}

void UserConfig::setSDKUID(long long uid) {
    getUserConfig()->sdkUid_ = uid;
}

int UserConfig::getSDKType() {
    return getUserConfig()->sdkType_;
}

void UserConfig::setSDKType(int type) {
    getUserConfig()->sdkType_ = type;
}

int UserConfig::getAffcode() {
    return getUserConfig()->affcode_;
}

void UserConfig::setAffcode(int code) {
    getUserConfig()->affcode_ = code;
}
