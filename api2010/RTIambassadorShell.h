/*
 * Wraps the body of an RTI service so that its outcome can be reported through the LRC. The
 * reported overloads count the call and forward to reportedWork, which runs the work and then
 * hands success or a caught rti1516e::Exception to the shell helpers. The caller gets the work's
 * result or its exception either way.
 */
#pragma once
// The service shell (included by RTIambassadorImpl.h). A service without arguments passes
// nullptr for its argument texts, so its reports carry no argument list.
#include <cstddef>

namespace zorv {

namespace shell {

template <typename Arguments>
void report(LRC& lrc, HLAServiceID id, Arguments& arguments, const std::vector<std::wstring>* results) {
  // The branch must be resolved at compile time, because a nullptr_t cannot be called as
  // arguments().
  if constexpr (std::is_same_v<std::decay_t<Arguments>, std::nullptr_t>) {
    lrc.reportSuccessfulServiceInvocation(id, nullptr, results);
  } else {
    const std::vector<std::wstring> texts = arguments();
    lrc.reportSuccessfulServiceInvocation(id, &texts, results);
  }
}

template <typename Arguments>
void reportFailure(LRC& lrc, HLAServiceID id, Arguments& arguments, const rti1516e::Exception& e) {
  if constexpr (!std::is_same_v<std::decay_t<Arguments>, std::nullptr_t>) {
    // With only exception reporting on, the argument texts are not built and the failure goes out
    // with a null list.
    if (lrc.serviceReporting()) {
      const std::vector<std::wstring> texts = arguments();
      lrc.reportExceptionOnServiceInvocation(id, &texts, e);
      return;
    }
  }
  lrc.reportExceptionOnServiceInvocation(id, nullptr, e);
}

}  // namespace shell

template <typename Work, typename Arguments>
auto RTIambassadorImpl::reported(HLAServiceID id, Work&& work, Arguments&& arguments) const {
  // Counting happens here, before the work, so failed calls count too; calling reportedWork
  // directly skips it.
  m_stack.lrc()->countServiceCall();
  return reportedWork(id, std::forward<Work>(work), std::forward<Arguments>(arguments));
}

template <typename Work, typename Arguments, typename ResultText>
auto RTIambassadorImpl::reported(HLAServiceID id, Work&& work, Arguments&& arguments, ResultText&& resultText) const {
  m_stack.lrc()->countServiceCall();
  return reportedWork(id, std::forward<Work>(work), std::forward<Arguments>(arguments),
                      std::forward<ResultText>(resultText));
}

template <typename Work, typename Arguments>
auto RTIambassadorImpl::reportedWork(HLAServiceID id, Work&& work, Arguments&& arguments) const {
  LRC& lrc = *m_stack.lrc();
  // With no reporting possible, the work runs bare and no texts are built.
  if (!lrc.hasMOMagent() || (!lrc.serviceReporting() && !lrc.exceptionReporting())) return work();
  try {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
      work();
      // Asked again after the work, since exception reporting alone also leads here and the work
      // itself may change the switch.
      if (lrc.serviceReporting()) shell::report(lrc, id, arguments, nullptr);
    } else {
      Result result = work();
      if (lrc.serviceReporting()) shell::report(lrc, id, arguments, nullptr);
      return result;
    }
  } catch (const rti1516e::Exception& e) {
    shell::reportFailure(lrc, id, arguments, e);
    // Rethrows the same object, keeping its derived type.
    throw;
  }
}

template <typename Work, typename Arguments, typename ResultText>
auto RTIambassadorImpl::reportedWork(HLAServiceID id, Work&& work, Arguments&& arguments,
                                     ResultText&& resultText) const {
  LRC& lrc = *m_stack.lrc();
  if (!lrc.hasMOMagent() || (!lrc.serviceReporting() && !lrc.exceptionReporting())) return work();
  try {
    // The work must return a value here, as resultText turns it into the single result text.
    auto result = work();
    if (lrc.serviceReporting()) {
      const std::vector<std::wstring> results{resultText(result)};
      shell::report(lrc, id, arguments, &results);
    }
    return result;
  } catch (const rti1516e::Exception& e) {
    shell::reportFailure(lrc, id, arguments, e);
    throw;
  }
}

}  // namespace zorv
