type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Int64;
  G1: Variant = 3;
  G2: string;
  G3: Variant = 'v';
  G4: Integer;
  G5: Boolean;
begin
  try
    G5 := (6 >= 100);
    G2 := G2 + #65535 + G2;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
