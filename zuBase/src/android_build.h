// android_build.h: ZU_ANDROID_BUILD is 1 where the Android branches are compiled: an Android
// build, or the test build of those branches (ZU_ANDROID_BRANCHES), which links stand-ins for the
// platform's calls. Private to zuBase.
#ifndef ZU_ANDROID_BUILD_H
#define ZU_ANDROID_BUILD_H

#if defined(__ANDROID__) || defined(ZU_ANDROID_BRANCHES)
#define ZU_ANDROID_BUILD 1
#else
#define ZU_ANDROID_BUILD 0
#endif

#endif  // ZU_ANDROID_BUILD_H
