// The save and restore services of the 2000 RTI ambassador: each passes, behind the gate of
// its service group, to the LRC, which checks the federate's state, keeps the save or restore
// record and talks to the CRC. The 2000 interface has no abort services.
#include <string>

#include "api2000/RTIambassadorImpl.h"
#include "lrc/core/LRC.h"

namespace zorv {

void RTIambassadorImpl::requestFederationSave(std::wstring const & label) {
  gate(Gate::SaveRestore);
  lrc().requestFederationSave(label);
}

void RTIambassadorImpl::requestFederationSave(std::wstring const & label, rti1516::LogicalTime const & theTime) {
  gate(Gate::SaveRestore);
  lrc().requestFederationSave(label, &theTime);
}

void RTIambassadorImpl::federateSaveBegun() {
  gate(Gate::SaveRestore);
  lrc().federateSaveBegun();
}

void RTIambassadorImpl::federateSaveComplete() {
  gate(Gate::SaveRestore);
  lrc().federateSaveComplete(true);
}

void RTIambassadorImpl::federateSaveNotComplete() {
  gate(Gate::SaveRestore);
  lrc().federateSaveComplete(false);
}

void RTIambassadorImpl::queryFederationSaveStatus() {
  gate(Gate::SaveRestore);
  lrc().queryFederationSaveStatus();
}

void RTIambassadorImpl::requestFederationRestore(std::wstring const & label) {
  gate(Gate::SaveRestore);
  lrc().requestFederationRestore(label);
}

void RTIambassadorImpl::federateRestoreComplete() {
  gate(Gate::SaveRestore);
  lrc().federateRestoreComplete(true);
}

void RTIambassadorImpl::federateRestoreNotComplete() {
  gate(Gate::SaveRestore);
  lrc().federateRestoreComplete(false);
}

void RTIambassadorImpl::queryFederationRestoreStatus() {
  gate(Gate::SaveRestore);
  lrc().queryFederationRestoreStatus();
}

}  // namespace zorv
