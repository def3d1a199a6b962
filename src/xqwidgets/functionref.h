#ifndef XQWIDGETS_FUNCTIONREF_H
#define XQWIDGETS_FUNCTIONREF_H

#include <memory>
#include <type_traits>
#include <utility>

namespace xqwidgets
{

template <typename Signature> class FunctionRef;

// A callable referred to, not copied: for a parameter that is only called
// during the call that takes it. Making a std::function of a lambda with
// more than a couple of captures allocates, and that allocation comes
// before the callee could catch its failure (a change's transaction, say);
// this never allocates. The callable must outlive the FunctionRef, as a
// temporary lambda passed as an argument does.
template <typename R, typename... Args> class FunctionRef<R(Args...)>
{
public:
    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                          std::is_invocable_r_v<R, F&, Args...>>>
    FunctionRef(F&& f) noexcept
        : m_callable(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          m_call([](void* c, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(c))(std::forward<Args>(args)...);
          })
    {
    }

    R operator()(Args... args) const { return m_call(m_callable, std::forward<Args>(args)...); }

private:
    void* m_callable;
    R (*m_call)(void*, Args...);
};

} // namespace xqwidgets

#endif
