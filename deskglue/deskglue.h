/* All that the framework offers. */
#import <deskglue/CopyModel.h>

FOUNDATION_EXPORT const double deskglueVersionNumber;
FOUNDATION_EXPORT const unsigned char deskglueVersionString[];
