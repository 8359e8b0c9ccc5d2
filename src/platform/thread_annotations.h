// Thread-safety annotations for clang's -Wthread-safety analysis: which mutex
// guards a member (GUARDED_BY), which a function needs held (REQUIRES) or must not
// hold (EXCLUDES), and which functions take and give back a mutex. Other
// compilers see nothing. The clang build (scripts/fuzz) compiles the annotated
// libraries with -Wthread-safety -Werror, so a violation fails CI.
//
// The analysis needs an annotated mutex type: use platform::Mutex and
// platform::MutexLock (platform/mutex.h), not std::mutex, for annotated state.
#pragma once

#if defined(__clang__)
#define CAIXING_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CAIXING_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) CAIXING_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY CAIXING_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) CAIXING_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) CAIXING_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) CAIXING_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) CAIXING_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CAIXING_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) CAIXING_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) CAIXING_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS CAIXING_THREAD_ANNOTATION(no_thread_safety_analysis)
