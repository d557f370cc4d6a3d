Qt{functionf(/
/){}}