

QtTbjnctiQt{functiononf(){"}f(){"}}"{
 }ec"