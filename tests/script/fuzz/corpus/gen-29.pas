type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Char;
  G1: TRec;
  G2: string;
  G3: string;
  G4: TSet;
  G5: TDyn;
  G6: Variant = 'v';
  G7: Integer;
  G8: Boolean;
  I9: Integer;
begin
  try
    for I9 := 0 to (G1.N mod 4) do
      begin
        G5 := G5;
        try
          raise EConvertError.Create(G2);
        except
          on E10: EConvertError do
            Print(((E10.ClassName + ': ') + E10.Message));
          on E11: ERangeError do
            raise Exception.Create('it''s');
        end;
      end;
    Include(G4, 8);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
