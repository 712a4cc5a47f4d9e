// IEEE 1516-2000 federate interface: handles.
#ifndef RTI1516_Handle_h
#define RTI1516_Handle_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/VariableLengthData.h>
#include <iosfwd>
#include <string>

// Every handle class provides this interface. A default handle is invalid; all invalid
// handles are equal and sort before every valid one.
#define DEFINE_HANDLE_CLASS(HandleKind)                           \
                                                                  \
class HandleKind##Implementation;                                 \
class HandleKind##Friend;                                         \
                                                                  \
class RTI_EXPORT HandleKind                                       \
{                                                                 \
public:                                                           \
   /* Constructs an invalid handle */                             \
   HandleKind();                                                  \
                                                                  \
   ~HandleKind() noexcept;                                        \
                                                                  \
   HandleKind(HandleKind const & rhs);                            \
                                                                  \
   HandleKind & operator=(HandleKind const & rhs);                \
                                                                  \
   /* Indicates whether this handle is valid */                   \
   bool isValid() const;                                          \
                                                                  \
   /* All invalid handles are equivalent */                       \
   bool operator==(HandleKind const & rhs) const;                 \
   bool operator!=(HandleKind const & rhs) const;                 \
   bool operator<(HandleKind const & rhs) const;                  \
                                                                  \
   /* Encoded value for sending the handle to other federates */  \
   /* in updates or interactions */                               \
   VariableLengthData encode() const;                             \
                                                                  \
   /* Alternate encode for directly filling a buffer */           \
   size_t encode(void* buffer, size_t bufferSize) const;          \
                                                                  \
   size_t encodedLength() const;                                  \
                                                                  \
   std::wstring toString() const;                                 \
                                                                  \
protected:                                                        \
   /* RTI-internal class that makes and reads handles */          \
   friend class HandleKind##Friend;                               \
                                                                  \
   explicit HandleKind(HandleKind##Implementation* impl);         \
                                                                  \
private:                                                          \
   explicit HandleKind(VariableLengthData const & encodedValue);  \
                                                                  \
   unsigned long long _value;                                     \
};                                                                \
                                                                  \
/* Writes the handle's text form */                               \
RTI_EXPORT std::wostream & operator<<(std::wostream &, HandleKind const &);

namespace rti1516
{
   // Identifies a federate in a federation execution.
   DEFINE_HANDLE_CLASS(FederateHandle)

   // Identifies an object class.
   DEFINE_HANDLE_CLASS(ObjectClassHandle)

   // Identifies an interaction class.
   DEFINE_HANDLE_CLASS(InteractionClassHandle)

   // Identifies an object instance.
   DEFINE_HANDLE_CLASS(ObjectInstanceHandle)

   // Identifies an attribute of an object class.
   DEFINE_HANDLE_CLASS(AttributeHandle)

   // Identifies a parameter of an interaction class.
   DEFINE_HANDLE_CLASS(ParameterHandle)

   // Identifies a dimension.
   DEFINE_HANDLE_CLASS(DimensionHandle)

   // Identifies a sent message that may be retracted.
   DEFINE_HANDLE_CLASS(MessageRetractionHandle)

   // Identifies a region.
   DEFINE_HANDLE_CLASS(RegionHandle)
}

#endif  // RTI1516_Handle_h
