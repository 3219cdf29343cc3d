#pragma once
// The signed-in user of the host platform's SDK: its user id, SDK type and affiliate code, one
// process-wide record that native code linked into the host sets and reads. The runtime itself
// neither sets nor reads it. The class is exported from libmox.so (default visibility) so that
// such code links against the library.
//
// Created on first use with every value 0, never destroyed. No lock: callers use it from one
// thread.

#define MOX_EXPORT __attribute__((visibility("default")))

class MOX_EXPORT UserConfig {
  public:
    // The record, created on first use.
    static UserConfig* getUserConfig();

    // SDK user id (any 64-bit value).
    static long long getSDKUID();
    static void setSDKUID(long long uid);
    static int getSDKType();
    static void setSDKType(int type);
    static int getAffcode();
    static void setAffcode(int code);

    UserConfig(const UserConfig&) = delete;
    UserConfig& operator=(const UserConfig&) = delete;

  private:
    UserConfig() = default;

    static UserConfig* m_pInstance;
    long long sdkUid_ = 0;
    int sdkType_ = 0;
    int affcode_ = 0;
};
