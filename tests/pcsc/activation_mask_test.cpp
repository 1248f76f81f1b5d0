// The activation code never shows in a driver's trace: the activation command's C3 value is
// starred in every form the command may take, and no layout lets it through.
#include "activation_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora_drivers {
namespace {

struct MaskCase {
    const char* name;
    const char* command;
    const char* traced;
};

TEST(ActivationMask, TheCodeShowsAsStarsAndTheRestOfTheCommandAsItIs) {
    const MaskCase cases[] = {
        {"compact, as the library sends it", "8042040012CD0420240601CE020815C30641424331323300",
         "8042040012CD0420240601CE020815C306************00"},
        {"spaced, as the PC/SC driver sends it",
         "80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 41 42 43 31 32 33 00",
         "80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 ** ** ** ** ** ** 00"},
        {"lower case, mixed spacing", "80 4204 00 12 cd0420240601 ce020815 c306 616263313233 00",
         "80 4204 00 12 cd0420240601 ce020815 c306 ************ 00"},
        {"without Le", "8042040012CD0420240601CE020815C306414243313233",
         "8042040012CD0420240601CE020815C306************"},
        {"a code of five", "8042040011CD0420240601CE020815C3064142433132",
         "8042040011CD0420240601CE020815C306**********"},
        {"an empty code: the Le is starred in its place", "8042040006CD0420240601CE020815C30600",
         "8042040006CD0420240601CE020815C306**"},
        // Arguments of other lengths shift what follows: everything after the element out of
        // place is starred.
        {"a three-digit year", "8042040012CD042020601CE020815C30641424331323300",
         "8042040012CD042020601C*************************"},
        {"a three-digit year, spaced", "80 42 04 00 12 CD 04 202 06 01 CE 02 08 15 C3 06 41 42 43 31 32 33 00",
         "80 42 04 00 12 CD 04 202 06 01 C* ** ** ** ** ** ** ** ** ** ** ** **"},
        {"a longer code than six", "8042040013CD0420240601CE020815C3074142433132333400",
         "8042040013CD0420240601CE020815********************"},
        {"more after the code than Le", "8042040012CD0420240601CE020815C3064142433132334142",
         "8042040012CD0420240601CE020815C306****************"},
        {"not hex where the code is", "8042040012CD0420240601CE020815C306ABC123XYZ00",
         "8042040012CD0420240601CE020815C306***********"},
        {"header only", "80420400", "80420400"},
        // Every other command as it is.
        {"a report", "8042010010CD0420240531CE02090700", "8042010010CD0420240531CE02090700"},
        {"a sale", "80400000024142 00", "80400000024142 00"},
        {"GET DATA", "00 ca 01 f1 00", "00 ca 01 f1 00"},
        {"not hex at all", "zz 42 04", "zz 42 04"},
        {"empty", "", ""},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(MaskActivationCode(c.command), c.traced) << c.name;
    }
}

}  // namespace
}  // namespace velmora_drivers
