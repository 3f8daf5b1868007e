#import <Foundation/Foundation.h>

/* Makes the focused application copy its selection to the pasteboard, by posting Command+C.
 *
 * Both methods run wholly on the caller's thread. The block, which may be nil, is called before
 * they return, and only if the keystroke was posted. Nothing waits for the other application, so
 * the pasteboard may still hold its previous contents then. */
@interface CopyModel : NSObject

/* Posts the keystroke if the process has the accessibility permission. If not, the system asks the
 * user for it and the call returns at once; call again once it is granted. `unused` has no effect.
 */
- (void)copyToPasteboard:(int)unused complete:(void (^)(void))complete;

/* Posts the keystroke without asking for the permission. */
- (void)sendKeyBord:(void (^)(void))complete;

@end
