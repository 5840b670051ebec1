type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Variant = 'v';
  G1: Char;
  G2: Char;
  G3: Boolean;
  G4: Double;
  G5: Double;
  G6: Char;
  G7: Variant = (-1);
  G8: Integer;
  G9: string;
begin
  try
    G8 := (-1);
    G6 := G2;
    raise ERangeError.Create(G9);
    Print(((-Int64(3)) xor (-2147483649)));
    Print(G4);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
