// IEEE 1516-2000 federate interface: range bounds of a region's dimension.
#ifndef RTI1516_RangeBounds_h
#define RTI1516_RangeBounds_h

#include <RTI/SpecificConfig.h>

namespace rti1516
{
   // Holds a pair of unsigned bounds that change one at a time: going from 0..10 to 20..30,
   // calling setLowerBound first passes through 20..10, while calling setUpperBound first passes
   // through 0..30.
   class RTI_EXPORT RangeBounds
   {
   public:
      RangeBounds();

      RangeBounds(unsigned long lowerBound, unsigned long upperBound);

      ~RangeBounds() noexcept;

      RangeBounds(RangeBounds const & rhs);

      RangeBounds & operator=(RangeBounds const & rhs);

      unsigned long getLowerBound() const;

      unsigned long getUpperBound() const;

      void setLowerBound(unsigned long lowerBound);

      void setUpperBound(unsigned long upperBound);

   private:
      unsigned long _lowerBound;
      unsigned long _upperBound;
   };
}

#endif  // RTI1516_RangeBounds_h
