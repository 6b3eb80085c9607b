/* Target tests of the video layer: a desktop target, no phone. */
#ifndef ZOR_VT_TARGETCONDITIONALS_H
#define ZOR_VT_TARGETCONDITIONALS_H
#define TARGET_OS_IPHONE 0
#define TARGET_OS_OSX 1
#define TARGET_OS_MAC 1
#define TARGET_CPU_ARM64 0
#define TARGET_CPU_X86_64 1
#endif
