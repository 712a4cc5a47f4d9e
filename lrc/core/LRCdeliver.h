/*
 * Runs one federate callback with the current thread marked as being inside it, and undoes the
 * marking on every way out. A FederateInternalError is reported and ends here; other exceptions
 * are reported and rethrown.
 */
#pragma once
// The frame of every call into the federate ambassador (included by LRC.h).
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace zorv {

template <typename Call, typename Texts>
void LRC::deliver(HLAServiceID id, Call&& call, Texts&& argumentTexts) {
  countServiceCall();
  const pthread_t caller = m_callbackCaller.exchange(pthread_self());
  // A nested delivery reads true here, so its leave() keeps the flag set for the enclosing
  // callback and puts back only the caller.
  const bool outer = !m_inCallback.exchange(true);
  auto leave = [&] {
    if (outer) m_inCallback = false;
    m_callbackCaller = caller;
  };
  try {
    std::forward<Call>(call)();
  } catch (const hlaapi::FederateInternalError& e) {
    leave();
    if (serviceReporting()) {
      // The texts are built only when reporting is on, so argumentTexts must still be callable
      // after the call has run.
      const std::vector<std::wstring> arguments = argumentTexts();
      reportExceptionOnServiceInvocation(id, &arguments, e);
    } else {
      reportExceptionOnServiceInvocation(id, nullptr, e);
    }
    return;
  } catch (...) {
    leave();
    reportFederateUnhandledEx(id);
    throw;
  }
  leave();
  if constexpr (!kApi2000) {
    if (hasMOMagent() && serviceReporting()) {
      const std::vector<std::wstring> arguments = argumentTexts();
      reportSuccessfulServiceInvocation(id, &arguments, nullptr);
    }
  }
}

}  // namespace zorv
