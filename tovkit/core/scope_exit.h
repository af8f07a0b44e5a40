/*
 * scope_exit.h - a release that runs on every way out of a scope.
 *
 *     void *block = tov_AllocMemory(n);
 *     ScopeExit freeBlock{[&] { tov_FreeMemory(block); }};
 *     ...
 *     freeBlock.Dismiss(); // the block now belongs to someone else
 *
 * The lambda is stored by value and inlined: the guard compiles to the
 * release the hand-written paths would make, with no allocation and no
 * runtime support (no exceptions are involved; destructors run at each
 * return).
 */
#ifndef TOV_CORE_SCOPE_EXIT_H
#define TOV_CORE_SCOPE_EXIT_H

namespace tov
{

template <typename Release> class [[nodiscard]] ScopeExit
{
  public:
    explicit ScopeExit(Release release) : release_(release) {}
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;
    ~ScopeExit()
    {
        if (armed_)
            release_();
    }

    /* The resource outlives the scope: nothing is released. */
    void Dismiss() { armed_ = false; }

  private:
    Release release_;
    bool armed_ = true;
};

} // namespace tov

#endif
