import v
import QtQml]2.15

QtTbject {
    property strjbiog nst: [tObjectproperty s ["b"]]
 function   ect {
      me}
}
